#pragma once
// The assistant's view of the HTTP layer (platform/net, Quadrivon.Platform.Http): the same
// requests and replies, with its failures raised as the assistant's errors, so that whoever
// catches EQuadrivonAIError also catches a failed transfer.

#include <memory>
#include <string>

#include "Quadrivon.AI.Types.hpp"
#include "Quadrivon.Platform.Http.hpp"

namespace Quadrivon {

using Platform::IsLoopbackAddress;
using Platform::IsLoopbackHost;
using Platform::IsPrivateNetworkAddress;
using Platform::IsPrivateNetworkHost;
using Platform::SplitUrlHost;
using Platform::THttpErrorKind;
using Platform::THttpRequest;
using Platform::THttpResponse;

// A transfer that did not end with a reply. The message never holds request headers.
class EQuadrivonHttpError : public EQuadrivonAIError {
 public:
  EQuadrivonHttpError(THttpErrorKind AKind, const std::string& AMessage) : EQuadrivonAIError(AMessage), FKind(AKind) {}
  THttpErrorKind Kind() const noexcept { return FKind; }

 private:
  THttpErrorKind FKind;
};

class TQuadrivonHttpSession {
 public:
  // Raises EQuadrivonAIError when no session can be made.
  TQuadrivonHttpSession();
  ~TQuadrivonHttpSession();
  TQuadrivonHttpSession(const TQuadrivonHttpSession&) = delete;
  TQuadrivonHttpSession& operator=(const TQuadrivonHttpSession&) = delete;

  // Runs one exchange; any status is a reply. Raises EQuadrivonHttpError when there is none.
  THttpResponse Perform(const THttpRequest& ARequest);

 private:
  std::unique_ptr<Platform::THttpSession> FSession;
};

}  // namespace Quadrivon
