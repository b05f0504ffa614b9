/*
 * Forwards requests to a platform session made in the constructor and rethrows its EHttpError: as
 * EQuadrivonAIError when creation fails, as EQuadrivonHttpError, with the kind kept, during an
 * exchange.
 */
#include "Quadrivon.AI.HttpSession.hpp"

namespace Quadrivon {

TQuadrivonHttpSession::TQuadrivonHttpSession() {
  try {
    FSession = std::make_unique<Platform::THttpSession>();
  } catch (const Platform::EHttpError& e) {
    throw EQuadrivonAIError(e.what());
  }
}

TQuadrivonHttpSession::~TQuadrivonHttpSession() = default;

THttpResponse TQuadrivonHttpSession::Perform(const THttpRequest& ARequest) {
  try {
    return FSession->Perform(ARequest);
  } catch (const Platform::EHttpError& e) {
    throw EQuadrivonHttpError(e.Kind(), e.what());
  }
}

}  // namespace Quadrivon
