// Standard directories: the shared-directory file, fixed folders, the
// temporary folder, the user's configuration folder with folder creation,
// and the installation-directory table with and without the relocation
// library. Fixed paths lie below the simulator's root.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/include/vqsim.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqhtl/allocator.h"
#include "status/vqsysq/vqsysq.h"

// The process environment, which runProbe copies for the child it starts.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vqsysq::Text;

std::string root() { return vqsim_rootDir(); }

// Sets (or, with null, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  // Only the name pointer is kept, so the name must outlive the object; string literals do. The
  // old value is copied before the change, so the destructor restores it, and a variable that was
  // unset becomes unset again.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vqsysq-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside pattern's own buffer, which is why data() is
    // passed.
    path_ = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing.
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

struct JsonDelete {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};

// A member of an object member of the status's elaboration, as text ("" when missing).
std::string elaboration(const vqerr::Status& status, const char* object, const char* member) {
  // Text that cannot be parsed, such as an empty elaboration, leaves json null, every lookup finds
  // nothing and the result is "". Numbers are printed as whole numbers.
  std::unique_ptr<cJSON, JsonDelete> json(cJSON_Parse(status.text()));
  const cJSON* inner = cJSON_GetObjectItemCaseSensitive(json.get(), object);
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(inner, member);
  if (cJSON_IsString(item)) return item->valuestring;
  if (cJSON_IsNumber(item)) return std::to_string(static_cast<long long>(item->valuedouble));
  return "";
}

std::string topMember(const vqerr::Status& status, const char* member) {
  std::unique_ptr<cJSON, JsonDelete> json(cJSON_Parse(status.text()));
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), member);
  if (cJSON_IsNumber(item)) return std::to_string(static_cast<long long>(item->valuedouble));
  return cJSON_IsString(item) ? item->valuestring : "";
}

// Returns the permission and special bits, or -1 when the path does not exist.
int mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// ---------------------------------------------------------------------------
// Shared directory

class SharedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with the shared folder below the simulator's root; TearDown removes
    // whatever the test put at file_.
    fs::create_directories(root() + "/etc/veltrac/share");
    file_ = root() + "/etc/veltrac/share/share.dir";
  }
  void TearDown() override {
    std::error_code ignored;
    // remove_all copes with whatever the test left at file_: a plain file, a folder, a symlink or
    // a pipe.
    fs::remove_all(file_, ignored);
  }
  // Binary mode writes "\r\n" and embedded NULs as given.
  void write(const std::string& content) const { std::ofstream(file_, std::ios::binary) << content; }

  std::string file_;
};

TEST_F(SharedDir, FileTextIsTrimmedAndReadAfreshByEveryForm) {
  const struct {
    std::string content;
    const char* expected;
  } cases[] = {
      {"  /data/share// \n", "/data/share"},
      {"/opt/x/\r\n", "/opt/x"},
      {std::string("\t/opt/y\0\0/", 9), "/opt/y"},
      {"/", ""},
      {"", ""},
      {"/a b/c d", "/a b/c d"},
  };
  // One wrapper serves every case, so each call must read the file again rather than keep an
  // earlier answer.
  vqsysq::SysqWrapper wrapper;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    write(c.content);
    // Trimming drops surrounding whitespace and NULs and then trailing slashes. For example, "
    // /data/share// \n" loses the spaces and newline, then "//", giving "/data/share". A lone "/"
    // becomes "".
    EXPECT_EQ(wrapper.getSharedDir(), c.expected);
    EXPECT_EQ(wrapper.getShared32Dir(), c.expected);
    for (auto form : {&vqsysq::getSharedDir, &vqsysq::readSharedDir}) {
      vqerr::Status status;
      Text text;
      // The text starts as "old", so the check below proves that each form replaces it.
      text.assignCString("old", status);
      form(text, status);
      EXPECT_EQ(status.code, 0);
      EXPECT_STREQ(text.c_str(), c.expected);
    }
  }
}

TEST_F(SharedDir, UnreadableFileGivesTheDefaultWithoutError) {
  const std::string fallback = root() + "/usr/local/veltrac/share";
  vqsysq::SysqWrapper wrapper;
  EXPECT_EQ(wrapper.getSharedDir(), fallback);  // no file
  // A folder where the file belongs cannot be read as a file, so it also yields the default.
  fs::create_directory(file_);                  // a folder in its place
  EXPECT_EQ(wrapper.getSharedDir(), fallback);
  vqerr::Status status;
  Text text;
  vqsysq::readSharedDir(text, status);
  EXPECT_EQ(status.code, 0);
  // The fallback leaves no elaboration on the status.
  EXPECT_STREQ(status.text(), "");
  EXPECT_STREQ(text.c_str(), fallback.c_str());
}

TEST_F(SharedDir, DeviceFileIsReadForWhatItHolds) {
  // A character device has no size to read up to: its text is empty, not the default.
  fs::create_symlink("/dev/null", file_);
  vqerr::Status status;
  Text text;
  vqsysq::readSharedDir(text, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_STREQ(text.c_str(), "");
  Text bytes;
  vqsysq::readWholeFile(file_.c_str(), bytes, status);
  EXPECT_EQ(status.code, 0) << status.text();
  EXPECT_EQ(bytes.size(), 1u);  // only the appended NUL
}

TEST_F(SharedDir, FileWithoutASizeIsAFailureAndGivesTheDefault) {
  // A pipe cannot be sought in, so its size cannot be told: reported, not read
  // into a buffer sized by a failed seek. The shared directory is the default.
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  const int writer = open(file_.c_str(), O_RDWR | O_CLOEXEC);  // so that opening it to read does not block
  ASSERT_GE(writer, 0);
  // The pipe holds data, so the failure must come from the size query and not from an empty read.
  ASSERT_EQ(::write(writer, "/from/pipe\n", 11), 11);
  vqerr::Status status;
  Text bytes;
  vqsysq::readWholeFile(file_.c_str(), bytes, status);
  EXPECT_EQ(status.code, vqerr::vqapalerr_osFault);
  // The errno of the failed seek, ESPIPE, is recorded in the elaboration together with the file's
  // name.
  EXPECT_EQ(elaboration(status, "internal_error", "code"), std::to_string(ESPIPE));
  EXPECT_EQ(elaboration(status, "vqsysq_debug", "filename"), file_);
  EXPECT_EQ(bytes.size(), 0u);
  vqerr::Status shared;
  Text text;
  vqsysq::readSharedDir(text, shared);
  EXPECT_EQ(shared.code, 0);
  EXPECT_STREQ(text.c_str(), (root() + "/usr/local/veltrac/share").c_str());
  // The writer stays open until the end, so the pipe keeps a writer while it is read.
  close(writer);
}

TEST(StandardDirs, StatusFormsDoNothingUnderAnError) {
  using Form = void (*)(Text&, vqerr::Status&);
  for (Form form : {Form{&vqsysq::getSharedDir}, Form{&vqsysq::readSharedDir}, Form{&vqsysq::getVarLocalDirInto},
                    Form{&vqsysq::getTempDirInto}, Form{&vqsysq::getMultiarchLibDirInto}}) {
    vqerr::Status status;
    Text text;
    text.assignCString("kept", status);
    // A prior error: every form, and userConfigDir after it, must leave both the code and the text
    // "kept" unchanged.
    status.setCode(-7);
    form(text, status);
    vqsysq::userConfigDir(text, false, status);
    EXPECT_EQ(status.code, -7);
    EXPECT_STREQ(text.c_str(), "kept");
  }
}

// The std::string and Text overloads must trim alike. Text is assigned with an explicit size, so
// embedded NULs reach the trim. For example, " a / " becomes "a".
TEST(StandardDirs, TrimmingAgreesOnBothTextKinds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  /data/share// \n", "/data/share"}, {"/", ""}, {" \t\n", ""}, {"", ""},
      {std::string("x\0/\0", 4), "x"},        {" a / ", "a"}, {"/x y/z", "/x y/z"},
  };
  for (const auto& [input, expected] : cases) {
    std::string standard = input;
    vqsysq::trimDirText(standard);
    EXPECT_EQ(standard, expected);
    vqerr::Status status;
    Text text;
    text.assign(input.data(), input.size(), status);
    vqsysq::trimDirText(text);
    EXPECT_EQ(std::string(text.c_str(), text.size()), expected);
  }
}

TEST(StandardDirs, ReadWholeFileAddsATerminatorOrReportsTheFile) {
  Scratch scratch;
  const std::string path = scratch / "f";
  std::ofstream(path, std::ios::binary) << "abc";
  vqerr::Status status;
  Text bytes;
  vqsysq::readWholeFile(path.c_str(), bytes, status);
  ASSERT_EQ(status.code, 0);
  // Three bytes of content come back as four: the appended NUL is counted in size.
  EXPECT_EQ(std::string(bytes.c_str(), bytes.size()), std::string("abc\0", 4));

  const std::string missing = scratch / "missing";
  // The same status, still at 0, and the same bytes are reused, so the missing file's report is
  // the only error recorded.
  vqsysq::readWholeFile(missing.c_str(), bytes, status);
  EXPECT_EQ(status.code, vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(topMember(status, "component"), "internal_sdi_hal24u");
  EXPECT_EQ(elaboration(status, "internal_error", "api"), "errno");
  EXPECT_EQ(elaboration(status, "internal_error", "code"), std::to_string(ENOENT));
  EXPECT_EQ(elaboration(status, "vqsysq_debug", "desc"), "error opening file");
  EXPECT_EQ(elaboration(status, "vqsysq_debug", "filename"), missing);
}

TEST(StandardDirs, FixedFoldersLieBelowThePlatformRoot) {
  vqsysq::SysqWrapper wrapper;
  EXPECT_EQ(wrapper.getRunDir(), root() + "/var/run");
  EXPECT_EQ(wrapper.getVarLocalDir(), root() + "/var/local/veltrac");
  vqerr::Status status;
  Text text;
  vqsysq::getVarLocalDirInto(text, status);
  EXPECT_EQ(text.c_str(), root() + "/var/local/veltrac");
  vqsysq::getMultiarchLibDirInto(text, status);
  EXPECT_EQ(text.c_str(), root() + "/usr/lib/x86_64-linux-gnu");
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vqsysq::getMultiarchLibDir(), root() + "/usr/lib/x86_64-linux-gnu");
  EXPECT_EQ(vqsysq::getSharedStateDir(), root() + "/var/lib");
}

TEST(StandardDirs, TableNamesAreCaseSensitiveAndUnknownNamesFail) {
  vqerr::Status status;
  const vqsysq::DirTable& table = vqsysq::getDirTable(status);
  EXPECT_EQ(status.code, 0);  // no relocation library in this process
  Text text;
  table.get("libdir", text, status);
  EXPECT_EQ(text.c_str(), root() + "/usr/lib");
  // Near misses of "libdir" all fail: other case, a prefix, a longer name and the empty name. Each
  // gives osFault with no elaboration.
  for (const char* name : {"LIBDIR", "libdi", "libdirx", ""}) {
    vqerr::Status failed;
    table.get(name, text, failed);
    EXPECT_EQ(failed.code, vqerr::vqapalerr_osFault) << name;
    EXPECT_STREQ(failed.text(), "");
  }
}

// ---------------------------------------------------------------------------
// Temporary folder

TEST(TempDir, TmpdirIsTakenUnchangedEvenWhenEmpty) {
  // Unset TMPDIR gives "/tmp". Any set value, even an empty one or one with spaces, comes back
  // untrimmed.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "/tmp"}, {"", ""}, {"/x/y/", "/x/y/"}, {" /spaced ", " /spaced "}};
  for (const auto& [value, expected] : cases) {
    ScopedEnv tmpdir("TMPDIR", value);
    EXPECT_EQ(vqsysq::SysqWrapper().getTempDir(), expected);
    vqerr::Status status;
    Text text;
    vqsysq::getTempDirInto(text, status);
    EXPECT_STREQ(text.c_str(), expected);
  }
}

TEST(TempDir, TemporaryFileNamesComeFromTmpnamAndNoFileIsMade) {
  Scratch scratch;
  vqsysq::SysqWrapper wrapper;
  // TMPDIR, set or not, existing or not, does not move them.
  for (const std::string& tmpdir : {scratch.str(), std::string(scratch / "missing"), std::string()}) {
    SCOPED_TRACE(tmpdir);
    // An empty string sets TMPDIR to empty rather than unsetting it, since c_str() is never null.
    ScopedEnv env("TMPDIR", tmpdir.c_str());
    const std::string first = wrapper.getTempFileName();
    const std::string second = wrapper.getTempFileName();
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
      // Both names sit directly in P_tmpdir whatever TMPDIR says, and neither file exists
      // afterwards.
      EXPECT_EQ(fs::path(name).parent_path(), fs::path(P_tmpdir));
      EXPECT_FALSE(fs::exists(name));
    }
  }
}

// ---------------------------------------------------------------------------
// User configuration folder

TEST(UserConfigDir, XdgConfigHomeIsTrimmedAndMadeWithItsParents) {
  Scratch scratch;
  // The value carries a trailing slash, space and newline, which trimming removes. HOME points
  // nowhere, so the folder found can only come from XDG_CONFIG_HOME.
  ScopedEnv xdg("XDG_CONFIG_HOME", (scratch.str() + "/home/u/cfg/ \n").c_str());
  ScopedEnv home("HOME", "/nonexistent-home");
  vqsysq::SysqWrapper wrapper;
  const std::string expected = scratch / "home/u/cfg";
  // Without creation the path is returned but nothing is made.
  EXPECT_EQ(wrapper.getUserConfigDir(false), expected);
  EXPECT_FALSE(fs::exists(scratch / "home"));
  // Creation makes every missing level, each with mode 0700.
  EXPECT_EQ(wrapper.getUserConfigDir(true), expected);
  EXPECT_EQ(mode(scratch / "home"), 0700);
  EXPECT_EQ(mode(scratch / "home/u"), 0700);
  EXPECT_EQ(mode(expected), 0700);
  EXPECT_EQ(wrapper.getUserConfigDir(true), expected);  // already there
}

TEST(UserConfigDir, HomeGetsOneConfigFolderMadeWithoutParents) {
  Scratch scratch;
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  // HOME's trailing slash is trimmed before "/.config" is appended, giving root/.config.
  ScopedEnv home("HOME", (scratch.str() + "/root/").c_str());
  const std::string expected = scratch / "root/.config";
  vqerr::Status status;
  Text text;
  vqsysq::userConfigDir(text, false, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(text.c_str(), expected);

  // The home folder itself is not made.
  vqsysq::userConfigDir(text, true, status);
  EXPECT_EQ(status.code, vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(elaboration(status, "vqsysq_debug", "desc"), "parent not found");
  // The failed attempt did not create the home folder either.
  EXPECT_FALSE(fs::exists(scratch / "root"));

  fs::create_directory(scratch / "root");
  EXPECT_EQ(vqsysq::SysqWrapper().getUserConfigDir(true), expected);
  EXPECT_EQ(mode(expected), 0700);
}

TEST(UserConfigDir, WithoutHomeThePasswordDatabaseIsAsked) {
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  // Skips when the reentrant lookup fails or finds no entry for this user.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) != 0 || result == nullptr) {
    GTEST_SKIP() << "this user has no password database entry";
  }
  std::string expected = entry.pw_dir;
  vqsysq::trimDirText(expected);
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  // With both variables unset, the password database is the only remaining source.
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(vqsysq::SysqWrapper().getUserConfigDir(false), expected + "/.config");
}

TEST(UserConfigDir, PlainFileInTheWayIsANameCollision) {
  Scratch scratch;
  const std::string file = scratch / "cfg";
  std::ofstream(file) << "x";
  ScopedEnv xdg("XDG_CONFIG_HOME", file.c_str());
  // The wrapper throws a vqerr::Exception carrying the status, which is checked inside the catch.
  // Returning normally is itself a failure.
  try {
    (void)vqsysq::SysqWrapper().getUserConfigDir(true);
    ADD_FAILURE() << "a plain file cannot serve as the folder";
  } catch (const vqerr::Exception& error) {
    EXPECT_EQ(error.status.code, vqerr::vqapalerr_objectNameCollision);
    EXPECT_EQ(topMember(error.status, "error_constant"), "vqapalerr_objectNameCollision");
    EXPECT_EQ(elaboration(error.status, "vqsysq_debug", "desc"), "path exist but not a dir");
    EXPECT_EQ(elaboration(error.status, "vqsysq_debug", "path"), file);
    EXPECT_EQ(elaboration(error.status, "internal_error", "code"), std::to_string(EEXIST));
  }
}

TEST(MakeDirectory, OutcomesAndTheirReports) {
  Scratch scratch;
  std::ofstream(scratch / "file") << "x";
  fs::create_directory(scratch / "dir");
  const struct {
    std::string path;
    int32_t code;
    const char* desc;
    int existed;       // -1: not written
    const char* line;  // the reporting site's fixed line
  } cases[] = {
      {scratch / "fresh", 0, "", 0, ""},
      {scratch / "dir", 0, "", 1, ""},
      {scratch / "file", vqerr::vqapalerr_objectNameCollision, "path exist but not a dir", -1, "179"},
      {scratch / "no/parent", vqerr::vqapalerr_resourceNotFound, "parent not found", -1, "194"},
      {scratch / "file/sub", vqerr::vqapalerr_osFault, "mkdir failed", -1, "202"},
  };
  // Outcomes: a fresh folder is made with existed 0, and an existing folder gives existed 1. A
  // file at the path is a collision, a missing parent is not-found, and a file as the parent makes
  // mkdir fail with osFault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vqerr::Status status;
    int existed = -1;
    bool flag = false;
    vqsysq::makeDirectory(c.path.c_str(), status, &flag);
    // existed is read only when the call succeeded; on failure it stays -1.
    if (status.code == 0) existed = flag ? 1 : 0;
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(elaboration(status, "vqsysq_debug", "desc"), c.desc);
    EXPECT_EQ(topMember(status, "line"), c.line);
    EXPECT_EQ(existed, c.existed);
  }
  EXPECT_EQ(mode(scratch / "fresh"), 0700);
}

// makeDirectories takes a plain function pointer with no user data, so the recording functions
// append through this global. Each test sets it just for the walk and clears it afterwards.
std::vector<std::string>* calls = nullptr;

void recordingMake(const char* path, vqerr::Status& status, bool* existed) {
  calls->push_back(path);
  vqsysq::makeDirectory(path, status, existed);
}

TEST(MakeDirectory, MissingParentsAreMadeShallowestFirst) {
  Scratch scratch;
  std::vector<std::string> made;
  calls = &made;
  vqerr::Status status;
  bool existed = true;
  const std::string path = scratch / "a/b/c";
  vqsysq::makeDirectories(path.c_str(), &recordingMake, status, &existed);
  calls = nullptr;
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(existed);
  // "a/b/c" fails for a missing parent, and so does "a/b"; "a" is made. The walk then goes back
  // down through "a/b" and "a/b/c". existed is false because the first successful call, for "a",
  // made a new folder.
  const std::vector<std::string> expected = {scratch / "a/b/c", scratch / "a/b", scratch / "a", scratch / "a/b",
                                             scratch / "a/b/c"};
  EXPECT_EQ(made, expected);

  // On an existing path the first call succeeds at once and reports that the folder existed.
  vqsysq::makeDirectories(path.c_str(), &vqsysq::makeDirectory, status, &existed);
  EXPECT_TRUE(existed);

  // A plain file on the way stops the walk with its error.
  std::ofstream(scratch / "plain") << "x";
  const std::string blocked = scratch / "plain/x/y";
  // A null existed pointer is accepted.
  vqsysq::makeDirectories(blocked.c_str(), &vqsysq::makeDirectory, status, nullptr);
  EXPECT_EQ(status.code, vqerr::vqapalerr_osFault);
}

// Answers -52006 for the first path it is given, then reports each later
// one as already there.
void firstMissingThenThere(const char* path, vqerr::Status& status, bool* existed) {
  // Since the final status is 0, makeDirectories must clear this not-found code before moving on
  // to "/r".
  calls->push_back(path);
  if (calls->size() == 1) {
    status.setCode(vqerr::vqapalerr_resourceNotFound);
  } else if (existed != nullptr) {
    *existed = true;
  }
}

// Never touches existed, so whatever existed holds afterwards was set by makeDirectories itself.
void alwaysFails(const char*, vqerr::Status& status, bool*) { status.setCode(vqerr::vqapalerr_osFault); }

TEST(MakeDirectory, ExistedIsTheFlagOfTheFirstSuccessfulCall) {
  std::vector<std::string> made;
  calls = &made;
  vqerr::Status status;
  bool existed = false;
  // The first successful call, for "/r", reports that the folder is already there, so existed ends
  // up true.
  vqsysq::makeDirectories("/r/s", &firstMissingThenThere, status, &existed);
  calls = nullptr;
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(made, (std::vector<std::string>{"/r/s", "/r", "/r/s"}));

  // Set before the first call: a walk that fails leaves it true.
  existed = false;
  vqsysq::makeDirectories("/r/s", &alwaysFails, status, &existed);
  EXPECT_EQ(status.code, vqerr::vqapalerr_osFault);
  EXPECT_TRUE(existed);
}

TEST(MakeDirectory, FailedWorkBufferIsMemoryFull) {
  // A gate that refuses every allocation. It is reset before the checks, so later tests allocate
  // normally.
  vqhtl::allocationGate = [](uint64_t) noexcept { return false; };
  vqerr::Status status;
  vqsysq::makeDirectories("/nonexistent/a", &vqsysq::makeDirectory, status, nullptr);
  vqhtl::allocationGate = nullptr;
  EXPECT_EQ(status.code, vqerr::vqapalerr_memoryFull);
  EXPECT_EQ(topMember(status, "component"), "vq8217hal");
}

// ---------------------------------------------------------------------------
// Relocation: the table is built while a process loads, so each case starts
// the probe program, with or without the stand-in library on its path.

struct ProbeRun {
  // Stays -1 when the pipe or spawn fails or the child ends by a signal.
  int exitCode = -1;
  std::map<std::string, std::string> values;
  std::vector<std::string> names;  // in table order
};

ProbeRun runProbe(bool withLibrary, const char* rules, bool changeRules = false) {
  std::vector<std::string> environment;
  // The inherited environment is copied without LD_LIBRARY_PATH and VQRELOCATIONS, so the child
  // sees only what this case sets.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_LIBRARY_PATH=", 0) != 0 && text.rfind("VQRELOCATIONS=", 0) != 0) environment.push_back(text);
  }
  if (withLibrary) environment.push_back(std::string("LD_LIBRARY_PATH=") + VQRELOCATIONS_DIR);
  if (rules != nullptr) environment.push_back(std::string("VQRELOCATIONS=") + rules);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = VQSYSQ_TABLE_PROBE;
  std::string flag = "--change-rules";
  std::vector<char*> argv = {program.data()};
  if (changeRules) argv.push_back(flag.data());
  argv.push_back(nullptr);

  int out[2];
  ProbeRun run;
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to the pipe's write end, and the child drops the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own write end first; otherwise read would never see end-of-file while
  // the parent still held a writer.
  close(out[1]);
  std::string output;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(got));
  close(out[0]);
  if (spawned != 0) return run;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    const std::string name = line.substr(0, equals);
    // Every name=value line is stored. status, lookup and thrown are kept out of names, so names
    // holds only table entries in printed order.
    run.values[name] = line.substr(equals + 1);
    if (name != "status" && name != "lookup" && name != "thrown") run.names.push_back(name);
  }
  return run;
}

const std::vector<std::pair<std::string, std::string>>& defaults() {
  // The expected table, in the order the probe prints it, built once on first use.
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"prefixdir", "/usr"},
      {"execprefixdir", "/usr"},
      {"bindir", "/usr/bin"},
      {"sbindir", "/usr/sbin"},
      {"libdir", "/usr/lib"},
      {"lib32dir", "/usr/lib"},
      {"lib64dir", "/usr/lib64"},
      {"nativelibdir", "/usr/lib64"},
      {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
      {"libexecdir", "/usr/libexec"},
      {"sharedstatedir", "/var/lib"},
      {"datarootdir", "/usr/share"},
      {"datadir", "/usr/share"},
      {"sysconfdir", "/etc"},
      {"localstatedir", "/var"},
      {"runstatedir", "/var/run"},
      {"includedir", "/usr/include"},
      {"docdir", "/usr/share/doc"},
      {"initddir", "/etc/init.d"},
  };
  return table;
}

// The table the probe printed, compared with the defaults changed as given.
void expectTable(const ProbeRun& run, const std::map<std::string, std::string>& changed) {
  // A failing ASSERT here ends only this helper; the calling test goes on to its own checks.
  ASSERT_EQ(run.exitCode, 0);
  std::vector<std::string> order;
  for (const auto& [name, value] : defaults()) {
    order.push_back(name);
    const auto moved = changed.find(name);
    // at() throws if the probe printed no such name, and gtest reports that as a failure.
    EXPECT_EQ(run.values.at(name), moved != changed.end() ? moved->second : value) << name;
  }
  // Names must appear in exactly the table's order, with none missing or extra.
  EXPECT_EQ(run.names, order);
}

TEST(Relocation, AbsentLibraryLeavesTheDefaultsWithoutError) {
  // Rules are given, but without the library on the child's path they change nothing and cause no
  // error.
  const ProbeRun run = runProbe(false, "lib64dir=/opt/x/lib64");
  expectTable(run, {});
  EXPECT_EQ(run.values.at("status"), "0");
  EXPECT_EQ(run.values.at("lookup"), "/var/lib");
}

TEST(Relocation, PresentLibraryMovesOnlyTheNamesItAnswers) {
  const struct {
    const char* rules;
    std::map<std::string, std::string> changed;
  } cases[] = {
      {nullptr, {}},
      {"lib64dir=/opt/x/lib64", {{"lib64dir", "/opt/x/lib64"}}},
      {"prefixdir=/p;sharedstatedir=/srv/state;initddir=/i",
       {{"prefixdir", "/p"}, {"sharedstatedir", "/srv/state"}, {"initddir", "/i"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules != nullptr ? c.rules : "(no rules)");
    // The second case moves one name; the third moves three names that are not adjacent, and every
    // other name keeps its default.
    const ProbeRun run = runProbe(true, c.rules);
    expectTable(run, c.changed);
    EXPECT_EQ(run.values.at("status"), "0");
  }
}

TEST(Relocation, FailingNameStopsRelocationAndFailsEveryLookUp) {
  // The malformed "sbindir!" rule fails. bindir, before it, keeps its move; libdir, after it,
  // stays at the default. Both the status and the thrown lookup report not-found.
  const ProbeRun run = runProbe(true, "bindir=/opt/b;sbindir!;libdir=/opt/l");
  expectTable(run, {{"bindir", "/opt/b"}});
  EXPECT_EQ(run.values.at("status"), std::to_string(vqerr::vqapalerr_resourceNotFound));
  EXPECT_EQ(run.values.at("thrown"), std::to_string(vqerr::vqapalerr_resourceNotFound));
}

TEST(Relocation, FullBufferIsTerminatedBeforeUse) {
  // 254 characters and the terminator fit the 255 bytes: taken whole. A
  // longer path fills the buffer without a terminator: its first 255 are taken.
  for (const size_t length : {size_t{254}, size_t{255}, size_t{400}}) {
    SCOPED_TRACE(length);
    // longPath is exactly length characters, "/" plus length - 1 x's. So substr(0, 255) is the
    // whole path for 254 and 255 and its first 255 characters for 400.
    const std::string longPath = "/" + std::string(length - 1, 'x');
    const std::string rules = "docdir=" + longPath;
    const ProbeRun run = runProbe(true, rules.c_str());
    expectTable(run, {{"docdir", longPath.substr(0, 255)}});
    EXPECT_EQ(run.values.at("status"), "0");
  }
}

TEST(Relocation, HappensOnceWhileTheLibraryLoads) {
  // The probe is also asked to change the rules; the table still shows the rules it started with.
  const ProbeRun run = runProbe(true, "lib64dir=/opt/x/lib64", true);
  expectTable(run, {{"lib64dir", "/opt/x/lib64"}});
  EXPECT_EQ(run.values.at("lookup"), "/var/lib");
}

}  // namespace
