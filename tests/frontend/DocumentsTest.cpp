// The controls' file road: formats by extension, progress phases, round trips, and failures that
// keep the previous document, file, name and modified flag.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "Quadrivon.Frontend.Documents.hpp"
#include "NotedDocuments.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "WorkbookDump.hpp"

namespace DocumentsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace DocumentsTestFile {

namespace fs = std::filesystem;

// The process id in the name keeps test programs running at the same time out of each other's
// files. Tests declare it first, so it is destroyed after the streams they open in it.
struct TScratch {
  fs::path Dir;
  TScratch() {
    Dir = fs::temp_directory_path() / ("qdv-documents-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  ~TScratch() {
    // The error_code overload is used because an exception leaving a destructor would end the
    // whole test program.
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  std::u16string Name(const char* AName) const { return Utf8ToUtf16((Dir / AName).string()); }
  void Write(const char* AName, const std::string& ABytes) const {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the test reads it. Binary mode keeps the bytes as given.
    std::ofstream(Dir / AName, std::ios::binary) << ABytes;
  }
};

// Addresses are column first, so the numbers go into A1 and A2 and the text into B1. With the
// sheet that NewWorkbook provides the book has two sheets, which the tests below count on.
void Fill(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet* s = ABook.GetSheet(0);
  s->SetCellValue({1, 1}, TCellValue::FromNumber(1));
  s->SetCellValue({1, 2}, TCellValue::FromNumber(2));
  s->SetCellText({2, 1}, u"text");
  TWorksheet* t = ABook.AddSheet(u"Second");
  t->SetCellText({1, 1}, u"other");
}

struct TProgressLog {
  std::vector<std::string> Steps;
  // The handler keeps a pointer to this log, so the log must outlive the call it is passed to.
  // Each step is recorded as percent and status, such as "50 Writing".
  TDocumentProgress Handler() {
    return [this](int32_t APercent, const std::u16string& AStatus) {
      Steps.push_back(std::to_string(APercent) + " " + Utf16ToUtf8(AStatus));
    };
  }
};

}  // namespace DocumentsTestFile

using namespace DocumentsTestFile;

TEST(FrontendDocuments, WorkbookFormatsRoundTripAndReportTheirPhases) {
  TScratch dir;
  TWorkbook book;
  Fill(book);
  // The dump is taken before any save and serves at the end as the reference for the native round
  // trip.
  const std::string before = QdvTest::DumpWorkbook(book);
  for (const char* name : {"Book.qdv", "Book.xlsx", "Book.XLSM", "Book.ods"}) {
    // A workbook save clears the flag, so it has to be set again on every pass; otherwise the
    // check after the save would prove nothing from the second format on.
    book.MarkModified();
    TProgressLog saving;
    const TDocumentSaved saved = SaveDocumentFile(book, dir.Name(name), {}, saving.Handler());
    EXPECT_EQ(saved.Kind, dskWorkbook) << name;
    EXPECT_EQ(saved.FileName, dir.Name(name));
    EXPECT_FALSE(book.Modified()) << name;
    EXPECT_EQ(saving.Steps, (std::vector<std::string>{"0 Saving", "50 Writing", "100 Done"}));

    TProgressLog loading;
    TDocumentRead read = ReadDocumentFile(dir.Name(name), loading.Handler());
    // Reading stops at 50 because the document is not in a workbook yet; InstallDocument is a
    // separate step without a progress handler.
    EXPECT_EQ(loading.Steps, (std::vector<std::string>{"0 Loading", "50 Reading"}));
    EXPECT_FALSE(read.Snapshot);
    TWorkbook shown;
    shown.NewWorkbook();
    // E5 is a marker in the old document. It must be gone afterwards, which shows that installing
    // replaces the content and does not merge into it.
    shown.GetSheet(0)->SetCellText({5, 5}, u"old");
    InstallDocument(shown, read);
    EXPECT_EQ(shown.SheetCount(), 2) << name;
    EXPECT_EQ(shown.GetSheet(0)->GetStoredValue({1, 2}).Number, 2) << name;
    EXPECT_EQ(shown.GetSheet(1)->GetStoredValue({1, 1}).Text, u"other") << name;
    EXPECT_EQ(shown.GetSheet(0)->GetStoredValue({5, 5}).Kind, cvkEmpty) << name;
    EXPECT_FALSE(shown.ExternalDataAllowed());
  }
  // A name without an extension is saved natively with ".qdv" added.
  const TDocumentSaved plain = SaveDocumentFile(book, dir.Name("Plain"), {}, nullptr);
  // The result carries the name really written, not the one asked for, so a caller has to take the
  // document's name from here.
  EXPECT_EQ(plain.FileName, dir.Name("Plain.qdv"));
  EXPECT_TRUE(fs::exists(dir.Dir / "Plain.qdv"));
  TDocumentRead read = ReadDocumentFile(dir.Name("Plain.qdv"), nullptr);
  TWorkbook again;
  InstallDocument(again, read);
  // The full dump is compared for the native format alone; the other formats are checked above by
  // a few cells and the sheet count.
  EXPECT_EQ(QdvTest::DumpWorkbook(again), before);
}

// ReadDocumentFile takes no workbook at all, so a read that throws cannot have changed one. The
// document shown is replaced only when InstallDocument gets a finished read.
TEST(FrontendDocuments, AFailedLoadTouchesNothing) {
  TScratch dir;
  // This one starts with the ZIP signature and has no valid archive after it. The next holds CSV
  // text under a workbook extension, which must fail and not be imported as CSV.
  dir.Write("Truncated.xlsx", "PK\x03\x04 not a whole package");
  dir.Write("Csv.xlsx", "a,b\n1,2\n");
  dir.Write("Empty.ods", "");
  dir.Write("Bad.qdv", "{\"sheets\": [");
  dir.Write("Book.txt", "a,b\n");
  // A folder with a supported extension has to be reported like a missing file.
  fs::create_directories(dir.Dir / "Folder.xlsx");
  struct {
    const char* Name;
    const char* Message;  // the start of the message; empty: any
  } const cases[] = {
      {"Truncated.xlsx", ""},
      {"Csv.xlsx", ""},
      {"Empty.ods", ""},
      {"Bad.qdv", ""},
      {"Folder.xlsx", "File not found: "},
      {"Missing.qdv", "File not found: "},
      {"Book.txt", "Unsupported file format: "},
  };
  for (const auto& c : cases) {
    TProgressLog progress;
    try {
      ReadDocumentFile(dir.Name(c.Name), progress.Handler());
      ADD_FAILURE() << c.Name << " was read";
    } catch (const std::exception& e) {
      // rfind with position 0 can match only at the very start, so this is a prefix test. An empty
      // prefix matches any message.
      EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << c.Name << ": " << e.what();
      if (std::string(c.Name) == "Book.txt") {
        EXPECT_EQ(std::string(e.what()), "Unsupported file format: " + (dir.Dir / "Book.txt").string());
      }
    }
    // A failed read may have reported its first phases but must not claim to be done. The empty
    // check comes first because back() needs at least one step.
    EXPECT_TRUE(progress.Steps.empty() || progress.Steps.back() != "100 Done") << c.Name;
  }
}

TEST(FrontendDocuments, CsvIsAnImportAndALossySave) {
  TScratch dir;
  TWorkbook book;
  Fill(book);
  book.AddSheet(u"Third");
  // The third sheet is made active so that the checks below can tell an import into the first
  // sheet from one into the active sheet.
  book.SetActiveSheetIndex(2);
  // With the flag cleared here, the Modified() check after the import shows that the import itself
  // set it.
  book.ClearModified();
  dir.Write("In.csv", "7,eight\n9,ten\n");
  TDocumentRead read = ReadDocumentFile(dir.Name("In.csv"), nullptr);
  InstallDocument(book, read);
  // Unlike a workbook, a CSV file replaces the content of the first sheet only: all three sheets
  // remain, and "other" is still on the second.
  EXPECT_EQ(book.SheetCount(), 3);
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue({1, 1}).Number, 7);
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue({2, 2}).Text, u"ten");
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue({1, 2}).Number, 9);
  EXPECT_EQ(book.GetSheet(1)->GetStoredValue({1, 1}).Text, u"other");
  EXPECT_TRUE(book.Modified());

  // Saving the first sheet as CSV leaves the workbook modified, and says so: the rest is not in
  // the file.
  const TDocumentSaved saved = SaveDocumentFile(book, dir.Name("Out.csv"), {}, nullptr);
  EXPECT_EQ(saved.Kind, dskCsv);
  EXPECT_TRUE(book.Modified());
  ASSERT_EQ(saved.Messages.size(), 1u);
  EXPECT_EQ(saved.Messages[0], "A CSV file holds one sheet: only \"" + Utf16ToUtf8(book.GetSheet(0)->Name()) +
                                   "\" was written; the other 2 sheets are not in the file");
  std::ifstream out(dir.Dir / "Out.csv");
  std::string first;
  // Only the first line is read and it is searched, not compared, so a byte order mark or a
  // carriage return around the fields does not matter.
  std::getline(out, first);
  EXPECT_NE(first.find("7,eight"), std::string::npos) << first;

  // Streams: any format but the three workbook ones reads CSV into the first sheet.
  std::istringstream text("1,2\n");
  TDocumentRead fromStream = ReadDocumentStream(text, ffAuto);
  InstallDocument(book, fromStream);
  // B1 held "eight" from the first import and now holds 2, so the stream was read as CSV.
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue({2, 1}).Number, 2);
}

TEST(FrontendDocuments, AFailedSaveKeepsTheFileTheNameAndTheModifiedFlag) {
  TScratch dir;
  TWorkbook book;
  Fill(book);
  SaveDocumentFile(book, dir.Name("Keep.qdv"), {}, nullptr);
  std::ifstream in(dir.Dir / "Keep.qdv", std::ios::binary);
  // The bytes of the good file are kept, to compare with the file after the failed saves.
  const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // The save above cleared the flag, and this edit sets it again. A failed save that cleared it
  // would let the edit be lost without a question.
  book.GetSheet(0)->SetCellText({3, 3}, u"unsaved");
  ASSERT_TRUE(book.Modified());
  TProgressLog progress;
  EXPECT_THROW(SaveDocumentFile(book, dir.Name("Book.txt"), {}, progress.Handler()), EUnsupportedFileFormat);
  EXPECT_FALSE(fs::exists(dir.Dir / "Book.txt"));
  // The unsupported extension is found out only after the writing phase was announced, so the log
  // ends at 50 without "100 Done".
  EXPECT_EQ(progress.Steps, (std::vector<std::string>{"0 Saving", "50 Writing"}));
  // The folder "Missing" does not exist, so here the format is fine and the path is what fails.
  EXPECT_THROW(SaveDocumentFile(book, dir.Name("Missing/Book.xlsx"), {}, nullptr), std::exception);
  fs::create_directories(dir.Dir / "Keep.qdv.dir");
  EXPECT_THROW(SaveDocumentFile(book, dir.Name("Keep.qdv.dir"), {}, nullptr), std::exception);
  EXPECT_TRUE(book.Modified());
  std::ifstream again(dir.Dir / "Keep.qdv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), original);

  // A PDF (any case of the extension) is an export: 0 and 100 only, the flag as it was.
  TProgressLog pdf;
  const TDocumentSaved saved = SaveDocumentFile(book, dir.Name("Report.PDF"), {}, pdf.Handler());
  EXPECT_EQ(saved.Kind, dskPdf);
  EXPECT_EQ(pdf.Steps, (std::vector<std::string>{"0 Saving", "100 Done"}));
  EXPECT_TRUE(book.Modified());
  EXPECT_GT(fs::file_size(dir.Dir / "Report.PDF"), 100u);
}

TEST(FrontendDocuments, InstallingAWorkbookClearsTheOldHistoryAndStreamsClearAsTheirWritersDo) {
  TWorkbook book;
  Fill(book);
  std::ostringstream native;
  // The native stream comes first because it leaves the flag alone; after the xlsx stream, which
  // clears it, the first check could not pass. Saving to a file differs: there the native format
  // clears the flag too.
  SaveDocumentStream(book, native, ffQdv);
  EXPECT_TRUE(book.Modified());
  std::ostringstream xlsx;
  SaveDocumentStream(book, xlsx, ffXlsx);
  EXPECT_FALSE(book.Modified());

  TWorkbook shown;
  shown.NewWorkbook();
  TCell cell;
  cell.Value = TCellValue::FromNumber(5);
  // The edit runs as a command so that the history holds something; the assertion after it makes
  // the later "nothing to undo" meaningful.
  shown.UndoManager().ExecuteCommand(std::make_shared<TCellEditCommand>(&shown, 0, TCellAddress{1, 1}, TCell{}, cell));
  ASSERT_TRUE(shown.UndoManager().CanUndo());
  std::istringstream in(xlsx.str());
  TDocumentRead read = ReadDocumentStream(in, ffXlsx);
  InstallDocument(shown, read);
  EXPECT_FALSE(shown.UndoManager().CanUndo());
  EXPECT_EQ(shown.SheetCount(), 2);
  // An installed workbook starts out unmodified, while an imported CSV leaves the book modified.
  EXPECT_FALSE(shown.Modified());
}

// ---- what a load or save has to tell ----

TEST(FrontendDocuments, LoadsAndSavesCarryWhatTheFileCouldNotHold) {
  TScratch dir;
  QdvTest::WriteNotedXlsx(Utf16ToUtf8(dir.Name("Noted.xlsx")));
  TDocumentRead read = ReadDocumentFile(dir.Name("Noted.xlsx"), nullptr);
  // This has to be an assertion that stops the test, since the next line reads the first message.
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_NE(read.Messages[0].find(QdvTest::NotedXlsxMissingPart), std::string::npos) << read.Messages[0];
  TWorkbook shown;
  InstallDocument(shown, read);
  EXPECT_EQ(read.Messages.size(), 1u);  // installing keeps them
  EXPECT_EQ(shown.GetSheet(0)->GetStoredValue({1, 1}), TCellValue::FromNumber(42));

  std::ifstream stream(dir.Dir / "Noted.xlsx", std::ios::binary);
  // A stream has to report the same single note as the file did.
  EXPECT_EQ(ReadDocumentStream(stream, ffXlsx).Messages.size(), 1u);

  // A CSV field past the cell's limit is cut, and the import says so.
  dir.Write("Long.csv", "a," + std::string(40000, 'x') + "\n");
  TDocumentRead csv = ReadDocumentFile(dir.Name("Long.csv"), nullptr);
  // The cut is noticed only while the cells are filled, so the message is added to the read
  // document by InstallDocument. A caller that looks at the messages before installing would miss
  // it.
  EXPECT_TRUE(csv.Messages.empty());
  InstallDocument(shown, csv);
  ASSERT_EQ(csv.Messages.size(), 1u);
  EXPECT_EQ(shown.GetSheet(0)->GetDisplayText(2, 1, &shown.StyleSheet()).size(), 32767u);

  // Macros go into an .xlsm file; an .xlsx file is written without them and says so.
  TWorkbook macros;
  Fill(macros);
  QdvTest::AddMacroProject(macros);
  // The empty list matters as much as the notes below: a format that keeps the macros must not
  // raise a message.
  EXPECT_TRUE(SaveDocumentFile(macros, dir.Name("Macros.xlsm"), {}, nullptr).Messages.empty());
  const TDocumentSaved plain = SaveDocumentFile(macros, dir.Name("Macros.xlsx"), {}, nullptr);
  EXPECT_EQ(plain.Messages, std::vector<std::string>{"The workbook's macros are not saved: a file named .xlsx cannot "
                                                     "hold them (save it as .xlsm to keep them)"});
  // An .ods file holds no macro project either, and the save says so.
  EXPECT_EQ(SaveDocumentFile(macros, dir.Name("Macros.ods"), {}, nullptr).Messages,
            std::vector<std::string>{"An ODS file does not keep all of this workbook; not in the file: the macro project"});
}

TEST(FrontendDocuments, TheMessageBoxNamesTheFileAndTheHandlerDecidesWhetherItShows) {
  // Only the last part of the path is shown, and both kinds of slash count as separators. Without
  // a name the text speaks of "The workbook".
  const TDocumentMessages saved = DocumentMessages(daSave, u"/tmp/dir/Book.xlsx", {"one", "two"});
  EXPECT_EQ(DocumentMessagesText(saved), u"\"Book.xlsx\" was saved with these notes:\none\ntwo");
  EXPECT_EQ(DocumentMessagesText(DocumentMessages(daLoad, u"C:\\dir\\Book.ods", {"x"})),
            u"\"Book.ods\" was opened with these notes:\nx");
  EXPECT_EQ(DocumentMessagesText(DocumentMessages(daLoad, u"", {"x"})),
            u"The workbook was opened with these notes:\nx");

  struct {
    bool HasLines, HasHandler, Handles, UserStarted;
    int Raised;
    bool Shown;
  } const cases[] = {
      {false, true, false, true, 0, false},  // nothing to say: no event, no box
      {true, false, false, true, 0, true},   // the user's command without a handler
      {true, true, false, true, 1, true},    // the handler let it pass
      {true, true, true, true, 1, false},    // the handler showed it its own way
      {true, true, false, false, 1, false},  // the host's own call: no box
      {true, false, false, false, 0, false},
  };
  for (const auto& k : cases) {
    const TDocumentMessages messages =
        DocumentMessages(daLoad, u"B.xlsx", k.HasLines ? std::vector<std::string>{"x"} : std::vector<std::string>{});
    int raised = 0;
    // Left empty, the function stands for a control without a handler; the call must then be
    // skipped.
    std::function<void(bool&)> handler;
    if (k.HasHandler)
      handler = [&](bool& AHandled) {
        ++raised;
        // The flag arrives as false, so a handler that only looks at the messages and sets nothing
        // still lets the box appear.
        EXPECT_FALSE(AHandled);
        AHandled = k.Handles;
      };
    // The result tells whether the box is to be shown: there are lines, the user started the
    // command, and no handler has dealt with them.
    EXPECT_EQ(RaiseDocumentMessages(messages, handler, k.UserStarted), k.Shown);
    EXPECT_EQ(raised, k.Raised);
  }
}

TEST(FrontendDocuments, TheUsersOpenSaveAndSaveAs) {
  // The script plays the file dialog, the document and the error box, and logs each call, so a
  // test can compare the exact order of steps. Its callbacks point back to it, so it must outlive
  // the hosts it makes.
  struct TScript {
    std::vector<std::string> Steps;
    std::optional<std::u16string> Answer;  // the file dialog's; none: cancelled
    bool Fail = false;
    TDocumentCommandHost Host(std::u16string ADocument, bool ASnapshot = false) {
      TDocumentCommandHost host;
      // The name goes both ways: on entry it is the suggestion the dialog shows, on return the
      // user's choice. It stays untouched when the dialog is cancelled.
      host.ChooseFile = [this](bool ASave, std::u16string& AName) {
        Steps.push_back(std::string(ASave ? "save dialog " : "open dialog ") + Utf16ToUtf8(AName));
        if (!Answer) return false;
        AName = *Answer;
        return true;
      };
      host.Load = [this](const std::u16string& AName) {
        // The step is logged before the failure is thrown, so the log shows the attempt followed
        // by the error.
        Steps.push_back("load " + Utf16ToUtf8(AName));
        if (Fail) throw std::runtime_error("File not found: " + Utf16ToUtf8(AName));
      };
      host.Save = [this](const std::u16string& AName) {
        Steps.push_back("save " + Utf16ToUtf8(AName));
        if (Fail) throw std::runtime_error("Unsupported file format: " + Utf16ToUtf8(AName));
      };
      host.ShowError = [this](const std::u16string& AText) { Steps.push_back("error " + Utf16ToUtf8(AText)); };
      host.DocumentFileName = std::move(ADocument);
      host.Snapshot = ASnapshot;
      return host;
    }
  };
  using TSteps = std::vector<std::string>;
  {
    TScript s{{}, u"a.xlsx"};
    EXPECT_TRUE(RunOpenCommand(s.Host(u"")));
    EXPECT_EQ(s.Steps, (TSteps{"open dialog ", "load a.xlsx"}));
  }
  {
    TScript s{{}, std::nullopt};
    EXPECT_FALSE(RunOpenCommand(s.Host(u"")));
    EXPECT_FALSE(RunSaveAsCommand(s.Host(u"")));
    // Cancelling returns false without an error and without a load or save. A document without a
    // name is offered as Book1.xlsx.
    EXPECT_EQ(s.Steps, (TSteps{"open dialog ", "save dialog Book1.xlsx"}));
  }
  {
    TScript s{{}, u"b.txt", true};
    // The exception must not leave the command: it ends in ShowError with its own text, and the
    // command returns false.
    EXPECT_FALSE(RunOpenCommand(s.Host(u"")));
    EXPECT_FALSE(RunSaveCommand(s.Host(u"d.ods")));
    EXPECT_EQ(s.Steps, (TSteps{"open dialog ", "load b.txt", "error File not found: b.txt", "save d.ods",
                               "error Unsupported file format: d.ods"}));
  }
  {
    TScript s{{}, u"c.qdv"};
    EXPECT_TRUE(RunSaveCommand(s.Host(u"d.ods")));
    EXPECT_TRUE(RunSaveCommand(s.Host(u"")));                 // no name yet: asked
    EXPECT_TRUE(RunSaveCommand(s.Host(u"held.xlsx", true)));  // a read-only copy: asked
    // Only the first save goes straight to its file. The read-only copy offers its own name but is
    // written to the chosen c.qdv, so held.xlsx is not overwritten unasked.
    EXPECT_EQ(s.Steps,
              (TSteps{"save d.ods", "save dialog Book1.xlsx", "save c.qdv", "save dialog held.xlsx", "save c.qdv"}));
  }
  // The filter is a row of caption and pattern pairs split by "|", with semicolons between the
  // patterns of one entry. The entry for all workbook formats comes first.
  EXPECT_EQ(DocumentFileFilter(),
            u"Workbooks|*.xlsx;*.xlsm;*.ods;*.qdv;*.csv|Excel workbooks|*.xlsx;*.xlsm|OpenDocument|*.ods|"
            u"Quadrivon|*.qdv|CSV|*.csv|All files|*");
}

// A modified workbook is offered for saving before it goes; Cancel, or a save that did not happen,
// keeps it; an unmodified one goes without a question.
TEST(FrontendDocuments, AModifiedWorkbookIsOfferedForSavingBeforeItGoes) {
  EXPECT_EQ(SaveChangesQuestion(u"/home/u/books/Sales 2024.xlsx"), u"Save changes to Sales 2024.xlsx?");
  EXPECT_EQ(SaveChangesQuestion(u"C:\\books\\a.ods"), u"Save changes to a.ods?");
  EXPECT_EQ(SaveChangesQuestion(u""), u"Save changes to the new workbook?");
  struct TCase {
    bool Modified;
    TSaveChangesAnswer Answer;
    bool Saved;  // what the save reports
    bool MayGo;
    int Questions, Saves;
  };
  // The first case pairs an unmodified book with the answer Cancel, which would keep the book if
  // the question were asked. In the third the save would succeed, but Cancel means it is not
  // tried; in the last the failed save keeps the book.
  const TCase cases[] = {
      {false, scaCancel, false, true, 0, 0}, {true, scaDiscard, false, true, 1, 0},
      {true, scaCancel, true, false, 1, 0},  {true, scaSave, true, true, 1, 1},
      {true, scaSave, false, false, 1, 1},
  };
  for (const TCase& c : cases) {
    int questions = 0, saves = 0;
    std::u16string asked;
    const bool mayGo = MayDiscardDocument(
        c.Modified, u"/tmp/book.xlsx",
        [&](const std::u16string& AQuestion) {
          ++questions;
          asked = AQuestion;
          return c.Answer;
        },
        [&] {
          ++saves;
          return c.Saved;
        });
    EXPECT_EQ(mayGo, c.MayGo) << c.Modified << int(c.Answer) << c.Saved;
    EXPECT_EQ(questions, c.Questions);
    EXPECT_EQ(saves, c.Saves);
    // Without a question the text was never set, so there is nothing to compare.
    if (c.Questions) {
      EXPECT_EQ(asked, u"Save changes to book.xlsx?");
    }
  }
}

}  // namespace DocumentsTestFile
