// Status-explanation files: reading one file, searching a folder, and the
// language folders of an errors folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support.h"
#include "translator/vqxlator/DirIterator.h"
#include "status/vqhtl/allocator.h"
#include "translator/vqxlator/ErrorsParser.h"

namespace {

using xltest::explanationFile;
using xltest::TempDir;

struct Search {
  std::string description;
  std::string elaboration;
  int32_t code = 0;
};

Search inFile(const std::string& path, int32_t code) {
  vqerr::Status status;
  vqhtl::basic_string<char> description;
  vqxlator::findDescriptionInFile(path.c_str(), code, description, status);
  return {description.c_str(), status.text(), status.code};
}

Search inFolder(const std::string& folder, int32_t code) {
  vqerr::Status status;
  vqhtl::basic_string<char> description;
  vqxlator::findDescriptionInFolder(folder.c_str(), code, description, status);
  return {description.c_str(), status.text(), status.code};
}

Search inErrorsDir(const std::string& folder, int32_t code, int32_t language) {
  vqerr::Status status;
  vqhtl::basic_string<char> description;
  vqxlator::findDescriptionInErrorsDir(folder.c_str(), code, language, description, status);
  return {description.c_str(), status.text(), status.code};
}

std::string parserError(int line, const std::string& debugMembers) {
  return "{\"error_constant\":\"vqapalerr_resourceNotFound\",\"file\":\"vqxlator/tbErrorsParser\",\"line\":" +
         std::to_string(line) + ",\"component\":\"vq8217hal\",\"vqxlator_debug\":{" + debugMembers + "}}";
}

std::string errnoItems(int error) {
  return "\"internal_error\":{\"api\":\"errno\",\"code\":" + std::to_string(error) + ",\"string\":\"" +
         std::strerror(error) + "\"}";
}

TEST(ExplanationFile, CodeMatchesInDecimalHexAndOctal) {
  TempDir dir;
  for (const char* written : {"-52000", "0xFFFF34E0", "0XffFF34e0", "-0145440", " -52000", "+4294915296"}) {
    const std::string path = dir.write(
        "codes.txt", explanationFile(std::string("<vqerror code=\"") + written + "\">\nmemory full\n</vqerror>\n"));
    const Search found = inFile(path, -52000);
    EXPECT_EQ(found.description, "memory full") << written;
    EXPECT_EQ(found.code, 0) << written;
  }
}

TEST(ExplanationFile, DescriptionKeepsInnerLineBreaksAndDropsTheLast) {
  TempDir dir;
  const std::string lf = dir.write("lf.txt", explanationFile("<vqerror code=\"5\">\nfirst\nsecond\n</vqerror>\n"));
  EXPECT_EQ(inFile(lf, 5).description, "first\nsecond");
  const std::string crlf =
      dir.write("crlf.txt",
                "<?xml version=\"1.0\"?>\r\n<vqdocument>\r\n<vqerror code=\"5\">\r\nfirst\r\nsecond\r\n"
                "</vqerror>\r\n</vqdocument>\r\n");
  EXPECT_EQ(inFile(crlf, 5).description, "first\r\nsecond");
}

TEST(ExplanationFile, EntriesAreReadInOrderAndOnlyInsideTheDocument) {
  TempDir dir;
  const std::string path = dir.write(
      "order.txt", explanationFile("ignored heading\n"
                                   "<vqcomment>\n<vqerror code=\"1\">\nin a comment\n</vqerror>\n</vqcomment>\n"
                                   "<vqerror code=\"2\">\nother\n</vqerror>\n"
                                   "<VQERROR CODE=\"1\">\nfirst one\n</VQERROR>\n"
                                   "<vqerror code=\"1\">\nsecond one\n</vqerror>\n"
                                   "</VQDOCUMENT>\n"
                                   "<vqerror code=\"3\">\nafter the end\n</vqerror>\n"));
  EXPECT_EQ(inFile(path, 1).description, "first one");
  EXPECT_EQ(inFile(path, 2).description, "other");
  const Search late = inFile(path, 3);
  EXPECT_EQ(late.description, "");
  EXPECT_EQ(late.code, 0);
}

TEST(ExplanationFile, LongLinesArriveInPiecesAndStayWhole) {
  TempDir dir;
  const std::string longLine(3000, 'x');
  const std::string path =
      dir.write("long.txt", explanationFile("<vqerror code=\"9\">\n" + longLine + "\n</vqerror>\n"));
  EXPECT_EQ(inFile(path, 9).description, longLine);
}

TEST(ExplanationFile, OnlyTheDeclarationAndDocumentStartMakeAnExplanationFile) {
  TempDir dir;
  const std::string entry = "<vqerror code=\"7\">\nseven\n</vqerror>\n</vqdocument>\n";
  struct {
    const char* head;
    const char* expected;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vqdocument>\n", "seven"},
      {"<?XML VERSION=\"1.0\">\n<VqDocument>\n", "seven"},
      {"<?xml version=\"1.1\"?>\n<vqdocument>\n", ""},
      {"<?xml version=\"1.0\"?>\n<document>\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Search found = inFile(dir.write("head.txt", c.head + entry), 7);
    EXPECT_EQ(found.description, c.expected) << c.head;
    EXPECT_EQ(found.code, 0) << c.head;
  }
}

TEST(ExplanationFile, MalformedFilesGiveTheirExactElaborations) {
  TempDir dir;
  struct {
    const char* body;
    int32_t code;
    std::string elaboration;
  } cases[] = {
      {"<vqerror code=\"-52000\">\nno end\n", 1,
       parserError(208,
                   "\"debug\":\"Bad explanation file. Could not find the end of the status code "
                   "definition !\"")},
      {"<vqerror code=\"abc\">\ntext\n</vqerror>\n", 1,
       parserError(176, "\"debug\":\"Could not successfully read the status data!\",\"sscanf\":0")},
      {"<vqerror code=\"\n", 1,
       parserError(176, "\"debug\":\"Could not successfully read the status data!\",\"sscanf\":-1")},
  };
  // A document line that starts with a NUL byte.
  const std::string nulBody = std::string("<vqerror code=\"2\">\ntwo\n</vqerror>\n") + std::string("\0x\n", 3);
  for (const auto& c : cases) {
    const Search found = inFile(dir.write("bad.txt", explanationFile(c.body)), c.code);
    EXPECT_EQ(found.code, -52006) << c.body;
    EXPECT_EQ(found.elaboration, c.elaboration) << c.body;
  }
  const Search nul = inFile(dir.write("nul.txt", explanationFile(nulBody)), 1);
  EXPECT_EQ(nul.code, -52006);
  EXPECT_EQ(nul.elaboration, parserError(229, "\"debug\":\"Bad explanation file. Unidentified section heading !\""));
  // The entry before the bad line is still found.
  EXPECT_EQ(inFile(dir.str() + "/nul.txt", 2).description, "two");

  const std::string missing = dir.str() + "/missing.txt";
  const Search unopened = inFile(missing, 1);
  EXPECT_EQ(unopened.code, -52006);
  EXPECT_EQ(unopened.elaboration,
            parserError(148, "\"debug\":\"Could not open status explanations file\",\"path\":\"" + missing + "\""));
}

TEST(ExplanationFile, AnErrorAlreadyHeldStopsTheSearch) {
  TempDir dir;
  const std::string path = dir.write("a.txt", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n"));
  vqerr::Status status;
  status.setCode(-52003);
  vqhtl::basic_string<char> description;
  description.assignCString("stale", status);
  vqxlator::findDescriptionInFile(path.c_str(), 1, description, status);
  EXPECT_EQ(std::string(description.c_str()), "");
  EXPECT_EQ(status.code, -52003);
}

TEST(ExplanationFolder, OnlyRegularTxtAndErrFilesAreRead) {
  const std::string entry = explanationFile("<vqerror code=\"4\">\nfour\n</vqerror>\n");
  struct {
    const char* name;
    bool read;
  } cases[] = {
      {"a.txt", true},  {"a.err", true},      {".hidden.txt", true}, {".txt", true},
      {"a.TXT", false}, {"a.txt.bak", false}, {"txt", false},        {"a.tx", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(c.name, entry);
    const Search found = inFolder(dir.str(), 4);
    EXPECT_EQ(found.description, c.read ? "four" : "") << c.name;
    EXPECT_EQ(found.code, 0) << c.name;
  }
  TempDir withFolder;
  withFolder.mkdir("sub.txt");
  withFolder.write("sub.txt/inner.txt", entry);
  const Search nested = inFolder(withFolder.str(), 4);
  EXPECT_EQ(nested.description, "");
  EXPECT_EQ(nested.code, 0);
}

TEST(ExplanationFolder, FilesWithoutTheCodeOrNotExplanationFilesArePassedOver) {
  TempDir dir;
  dir.write("notes.txt", "just some notes\n");
  dir.write("empty.txt", explanationFile("<vqerror code=\"8\">\n</vqerror>\n"));
  dir.write("other.err", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n"));
  dir.write("right.txt", explanationFile("<vqerror code=\"8\">\neight\n</vqerror>\n"));
  EXPECT_EQ(inFolder(dir.str(), 8).description, "eight");
  const Search none = inFolder(dir.str(), 99);
  EXPECT_EQ(none.description, "");
  EXPECT_EQ(none.code, 0);
}

TEST(ExplanationFolder, FoldersThatCannotBeListedGiveTheirErrno) {
  TempDir dir;
  const std::string missing = dir.str() + "/missing";
  const std::string tooLong = "/" + std::string(4095, 'a');
  struct {
    std::string folder;
    int error;
  } cases[] = {{missing, ENOENT}, {"", EINVAL}, {tooLong, ENAMETOOLONG}};
  for (const auto& c : cases) {
    const Search found = inFolder(c.folder, 1);
    EXPECT_EQ(found.code, -52006);
    EXPECT_EQ(found.elaboration,
              "{\"error_constant\":\"vqapalerr_resourceNotFound\",\"file\":\"vqxlator/vqxlator_internal\","
              "\"line\":63,\"component\":\"vq8217hal\"," +
                  errnoItems(c.error) + ",\"vqxlator_debug\":{\"debug\":\"open dir failed\",\"path\":\"" + c.folder +
                  "\"}}")
        << c.error;
  }
}

TEST(ExplanationFolder, AnEntryThatCannotBeStattedStopsTheSearch) {
  TempDir dir;
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.txt");
  const Search found = inFolder(dir.str(), 1);
  EXPECT_EQ(found.code, -52006);
  EXPECT_EQ(found.elaboration,
            "{\"error_constant\":\"vqapalerr_resourceNotFound\",\"file\":\"vqxlator/tbErrorsParser\",\"line\":96,"
            "\"component\":\"vq8217hal\"," +
                errnoItems(ENOENT) + ",\"vqxlator_debug\":{\"vqxlator\":\"get file info failed\",\"path\":\"" +
                dir.str() + "\"}}");
}

// Files that cannot be opened, for root too: a dangling link named
// directly, and a file in the folder when no descriptor is left for it.
TEST(ExplanationFolder, AFileThatCannotBeOpenedStopsTheSearch) {
  TempDir dir;
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "gone.txt");
  const Search direct = inFile((dir.path() / "gone.txt").string(), 1);
  EXPECT_EQ(direct.code, -52006);
  EXPECT_NE(direct.elaboration.find("Could not open status explanations file"), std::string::npos);
  std::filesystem::remove(dir.path() / "gone.txt");

  dir.write("locked.txt", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n"));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor (whether or not the host gave the test a stdin).
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;  // the folder's descriptor, then none
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const Search found = inFolder(dir.str(), 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(found.code, -52006);
  EXPECT_NE(found.elaboration.find("Could not open status explanations file"), std::string::npos);
  EXPECT_EQ(inFolder(dir.str(), 1).description, "one");
}

TEST(ErrorsFolder, LanguageFolderFirstThenTheFolderItself) {
  TempDir dir;
  dir.write("French/fr.txt", explanationFile("<vqerror code=\"1\">\nun\n</vqerror>\n"));
  dir.write("root.txt", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n<vqerror code=\"2\">\ntwo\n"
                                        "</vqerror>\n"));
  EXPECT_EQ(inErrorsDir(dir.str(), 1, 1).description, "un");
  EXPECT_EQ(inErrorsDir(dir.str(), 2, 1).description, "two");
  const Search none = inErrorsDir(dir.str(), 3, 1);
  EXPECT_EQ(none.description, "");
  EXPECT_EQ(none.code, 0);
}

TEST(ErrorsFolder, MissingLanguageFolderFailsWithoutSearchingTheFolder) {
  TempDir dir;
  dir.write("root.txt", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n"));
  const Search found = inErrorsDir(dir.str(), 1, 2);
  EXPECT_EQ(found.description, "");
  EXPECT_EQ(found.code, -52006);
  EXPECT_NE(found.elaboration.find(errnoItems(ENOENT) +
                                   ",\"vqxlator_debug\":{\"debug\":\"open dir failed\","
                                   "\"path\":\"" +
                                   dir.str() + "/German\"}"),
            std::string::npos)
      << found.elaboration;
}

TEST(ErrorsFolder, LanguageNumbersNameTheirFolders) {
  const char* names[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};
  for (int32_t language = 0; language < 6; ++language) {
    vqerr::Status status;
    EXPECT_STREQ(vqxlator::languageFolderName(language, status), names[language]);
    EXPECT_EQ(status.code, 0);
  }
  for (int32_t language : {6, -1, 255}) {
    TempDir dir;
    dir.write("English/a.txt", explanationFile("<vqerror code=\"1\">\none\n</vqerror>\n"));
    const Search found = inErrorsDir(dir.str(), 1, language);
    EXPECT_EQ(found.description, "");
    EXPECT_EQ(found.code, -52005);
    EXPECT_EQ(found.elaboration,
              "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"vqxlator/tbErrorsParser\",\"line\":43,"
              "\"component\":\"vq8217hal\",\"vqxlator_debug\":{\"tberrorsparser\":\"invalid language\",\"lang\":" +
                  std::to_string(language) + "}}");
  }
}

// The language folder's path is the folder, "/" and the language's folder
// name, built in that order: with no memory for the folder's text, an
// invalid language is still memory full; with the memory, it is the invalid
// language.
TEST(ErrorsFolder, MemoryForTheFolderComesBeforeTheLanguageName) {
  static uint64_t calls = 0;
  calls = 0;
  vqhtl::allocationGate = [](uint64_t) noexcept { return ++calls != 1; };
  const Search refused = inErrorsDir("/tmp", 1, 6);
  vqhtl::allocationGate = nullptr;
  EXPECT_EQ(refused.code, -52000) << refused.elaboration;
  EXPECT_NE(refused.elaboration.find("\"vqapalerr_memoryFull\""), std::string::npos) << refused.elaboration;

  const Search invalid = inErrorsDir("/tmp", 1, 6);
  EXPECT_EQ(invalid.code, -52005);
  EXPECT_NE(invalid.elaboration.find("\"invalid language\""), std::string::npos) << invalid.elaboration;
}

TEST(DirIterator, ArgumentErrorsSetErrno) {
  vqxlator::DirIterator cursor{};
  vqxlator::DirEntry entry{};
  errno = 0;
  EXPECT_EQ(vqxlator::DirIterator::open(nullptr, "/tmp"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vqxlator::DirIterator::next(&cursor), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(vqxlator::DirIterator::readEntry(&cursor, &entry), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(vqxlator::DirIterator::readEntry(&cursor, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  vqxlator::DirIterator::close(nullptr);

  TempDir dir;
  dir.write("only.txt", "x");
  ASSERT_EQ(vqxlator::DirIterator::open(&cursor, dir.str().c_str()), 0);
  int regular = 0;
  while (cursor.hasEntry != 0) {
    ASSERT_EQ(vqxlator::DirIterator::readEntry(&cursor, &entry), 0);
    if (entry.isRegularFile != 0) {
      ++regular;
      EXPECT_STREQ(entry.name, "only.txt");
      EXPECT_STREQ(entry.extension, "txt");
      EXPECT_EQ(std::string(entry.fullPath), dir.str() + "/only.txt");
    }
    ASSERT_EQ(vqxlator::DirIterator::next(&cursor), 0);
  }
  EXPECT_EQ(regular, 1);
  vqxlator::DirIterator::close(&cursor);
  EXPECT_EQ(cursor.stream, nullptr);
}

}  // namespace
