#include "base/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// A fresh directory below the system's temporary directory, removed afterwards.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "files_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = Path(name);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  std::string dir_;
};

TEST(ExtractFilePathTest, TakesTheCleanedDirectoryWithSlashes) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:/a"},
      {"b.txt", "."},
      {"", "."},
      {"/x", "/"},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"a//b/./c/../d/f.log", "a/b/d"},
      {"/../a/f", "/a"},
      {"../../f", "../.."},
      {"a/../../f", ".."},
      {"./f", "."},
      {"logs\\2024/app.log", "logs/2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.want);
  }
}

TEST(PathBaseTest, TakesTheLastElementWithEitherSeparator) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {"///", "/"},
      {"\\", "/"},
      {"a\\b", "b"},
      {"C:\\logs\\app.log", "app.log"},
      {"a/b\\c/", "c"},
      {"name", "name"},
      {"/x/y.z", "y.z"},
      {"a/b\\\\", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathBase(c.path), c.want);
  }
}

TEST(DeleteFileNameExtTest, CutsFromTheLastDotAfterTheLastSlash) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"dir/file.txt", "dir/file"},
      {"file", "file"},
      {"a.b/c", "a.b/c"},
      {"x.", "x"},
      {"C:\\d.x\\file", "C:\\d"},  // only the slash stops the scan
      {"archive.tar.gz", "archive.tar"},
      {".txt", ""},
      {"", ""},
      {"/a/b.c/", "/a/b.c/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DeleteFileNameExt(c.path), c.want);
  }
}

TEST(ExtractFileNameWithOutPathAndExtTest, DropsDirectoryAndExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},  // base "." minus extension "."
      {"C:\\logs\\app.2024.log", "app.2024"},
      {"/var/log/app", "app"},
      {"d.x\\file", "file"},
      {"/d/.hidden", ""},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileNameWithOutPathAndExt(c.path), c.want);
  }
}

using PathExistsTest = TempDirTest;

TEST_F(PathExistsTest, TellsMissingFromUnreadableStatus) {
  const std::string file = WriteFile("f.txt", {1, 2, 3});

  const Result<bool> dir = PathExists(dir_);
  EXPECT_TRUE(dir.value);
  EXPECT_FALSE(dir.err);
  EXPECT_TRUE(PathExists(file).value);
  EXPECT_TRUE(FileIsExists(dir_));
  EXPECT_TRUE(FileIsExists(file));

  const Result<bool> missing = PathExists(Path("nope"));
  EXPECT_FALSE(missing.value);
  EXPECT_FALSE(missing.err);
  EXPECT_FALSE(FileIsExists(Path("nope")));

  // A path through a regular file fails with "not a directory", not "does not exist".
  const Result<bool> through_file = PathExists(file + "/x");
  EXPECT_FALSE(through_file.value);
  EXPECT_TRUE(through_file.err);
  EXPECT_NE(through_file.err.Message().find(file + "/x"), std::string::npos);
  EXPECT_FALSE(FileIsExists(file + "/x"));
}

using ForceCreatePathTest = TempDirTest;

TEST_F(ForceCreatePathTest, CreatesParentsAndAcceptsAnExistingDirectory) {
  const std::string nested = Path("a/b/c");
  EXPECT_TRUE(ForceCreatePath(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(ForceCreatePath(nested));
  EXPECT_TRUE(ForceCreatePath(dir_));

  const std::string file = WriteFile("f.txt", {1});
  EXPECT_FALSE(ForceCreatePath(file));
  EXPECT_FALSE(ForceCreatePath(file + "/sub"));
  EXPECT_FALSE(ForceCreatePath(""));
}

TEST_F(ForceCreatePathTest, ForceCreateFilePathMakesTheFilesDirectory) {
  EXPECT_FALSE(ForceCreateFilePath(Path("x/y/app.log")));
  EXPECT_TRUE(fs::is_directory(Path("x/y")));
  EXPECT_FALSE(fs::exists(Path("x/y/app.log")));
  EXPECT_FALSE(ForceCreateFilePath(Path("x/y/other.log")));  // already there
  // Backslashes separate too.
  EXPECT_FALSE(ForceCreateFilePath(dir_ + "\\w\\v\\app.log"));
  EXPECT_TRUE(fs::is_directory(Path("w/v")));

  const std::string file = WriteFile("f.txt", {1});
  const Error err = ForceCreateFilePath(file + "/sub/app.log");
  EXPECT_TRUE(err);
}

TEST_F(ForceCreatePathTest, ADanglingLinkOnTheWayIsNamedAsTheCause) {
  fs::create_symlink(Path("gone"), Path("log"));
  for (const std::string rel : {"log/app.log", "log/sub/app.log"}) {
    SCOPED_TRACE(rel);
    const Error err = ForceCreateFilePath(Path(rel));
    EXPECT_EQ(err.Message(), "mkdir " + Path(rel.substr(0, rel.rfind('/'))) + ": " + Path("log") +
                                 " is a symbolic link to " + Path("gone") +
                                 ", which does not exist");
  }
}

// Reads the file and records what the callback and the buffer maker saw.
struct ReadLog {
  std::vector<size_t> blocks;
  std::vector<uint8_t> data;
  int makes = 0;
};

Result<int64_t> ReadWithBuffers(const std::string& name, int64_t offset, size_t buf_size,
                                ReadLog* log, int stop_at_block = -1) {
  std::vector<uint8_t> buf(buf_size);
  return ReadFileBlockBufOffset(
      name, offset,
      [&](std::span<const uint8_t> b) {
        if (static_cast<int>(log->blocks.size()) == stop_at_block) return false;
        log->blocks.push_back(b.size());
        log->data.insert(log->data.end(), b.begin(), b.end());
        return true;
      },
      [&] {
        ++log->makes;
        return std::span<uint8_t>(buf);
      });
}

class ReadFileBlockBufTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    content_.resize(10000);
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<uint8_t>(i * 7 % 251);
    file_ = WriteFile("data.bin", content_);
  }

  std::vector<uint8_t> content_;
  std::string file_;
};

TEST_F(ReadFileBlockBufTest, BlocksAreAtMostOneFileReadEach) {
  struct Case {
    int64_t offset;
    size_t buf_size;
    std::vector<size_t> blocks;
  };
  const Case cases[] = {
      {0, 4096, {4096, 4096, 1808}},
      {0, 8192, {8192, 1808}},
      // A smaller buffer is served from the reader's 4096 bytes.
      {0, 1000, {1000, 1000, 1000, 1000, 96, 1000, 1000, 1000, 1000, 96, 1000, 808}},
      {5000, 4096, {4096, 904}},
      {-5, 4096, {4096, 4096, 1808}},  // a negative offset reads from the start
      {9999, 4096, {1}},
      {10000, 4096, {}},
      {20000, 4096, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " buffer " << c.buf_size);
    ReadLog log;
    const Result<int64_t> r = ReadWithBuffers(file_, c.offset, c.buf_size, &log);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(log.blocks, c.blocks);
    const size_t from = c.offset > 0 ? std::min<size_t>(static_cast<size_t>(c.offset), 10000) : 0;
    EXPECT_EQ(r.value, static_cast<int64_t>(content_.size() - from));
    EXPECT_EQ(log.data, std::vector<uint8_t>(content_.begin() + static_cast<ptrdiff_t>(from),
                                             content_.end()));
    EXPECT_EQ(log.makes, static_cast<int>(c.blocks.size()) + 1);  // one more for end of file
  }
}

TEST_F(ReadFileBlockBufTest, StopsWhenTheCallbackDeclinesWithoutCountingThatBlock) {
  for (int stop : {0, 1, 2}) {
    SCOPED_TRACE(stop);
    ReadLog log;
    const Result<int64_t> r = ReadWithBuffers(file_, 0, 4096, &log, stop);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.value, 4096 * stop);
    EXPECT_EQ(log.makes, stop + 1);
  }
}

TEST_F(ReadFileBlockBufTest, MissingFileCallsNothing) {
  ReadLog log;
  const Result<int64_t> r = ReadWithBuffers(Path("missing.bin"), 0, 4096, &log);
  EXPECT_EQ(r.value, 0);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.Message().find("missing.bin"), std::string::npos);
  EXPECT_EQ(log.makes, 0);
  EXPECT_TRUE(log.blocks.empty());
  EXPECT_FALSE(fs::exists(Path("missing.bin")));  // never created
}

TEST_F(ReadFileBlockBufTest, EmptyFileMakesOneBufferAndNoBlock) {
  ReadLog log;
  const Result<int64_t> r = ReadWithBuffers(WriteFile("empty.bin", {}), 0, 4096, &log);
  EXPECT_EQ(r.value, 0);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(log.makes, 1);
  EXPECT_TRUE(log.blocks.empty());
}

TEST_F(ReadFileBlockBufTest, ReadErrorIsReturnedWithTheCountSoFar) {
  // A directory opens read-only but fails to read.
  ReadLog log;
  const Result<int64_t> r = ReadWithBuffers(dir_, 0, 4096, &log);
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(r.err);
  EXPECT_TRUE(log.blocks.empty());
  EXPECT_EQ(log.makes, 1);
}

TEST_F(ReadFileBlockBufTest, ReadFileBlockBufStartsAtTheBeginning) {
  std::vector<uint8_t> buf(4096);
  std::vector<uint8_t> seen;
  const Result<int64_t> r = ReadFileBlockBuf(
      file_,
      [&](std::span<const uint8_t> b) {
        seen.insert(seen.end(), b.begin(), b.end());
        return true;
      },
      [&] { return std::span<uint8_t>(buf); });
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 10000);
  EXPECT_EQ(seen, content_);
}

TEST_F(ReadFileBlockBufTest, ClosesTheFileOnEveryWayOut) {
  const auto open_fds = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const size_t before = open_fds();
  ReadLog log;
  (void)ReadWithBuffers(file_, 0, 4096, &log);     // end of file
  (void)ReadWithBuffers(file_, 0, 4096, &log, 1);  // callback stop
  (void)ReadWithBuffers(dir_, 0, 4096, &log);      // read error
  EXPECT_EQ(open_fds(), before);
}

// The program's directory comes from the first argument; each test sets its own.
class CurrentDirectoryTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    saved_args_ = ProcessArgs();
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(cwd_);
    std::vector<const char*> argv;
    for (const std::string& a : saved_args_) argv.push_back(a.c_str());
    SetProcessArgs(static_cast<int>(argv.size()), argv.data());
    TempDirTest::TearDown();
  }
  static void SetArg0(const char* arg0) {
    const char* argv[] = {arg0, "-rtcmfile"};
    SetProcessArgs(2, argv);
  }

  std::vector<std::string> saved_args_;
  fs::path cwd_;
};

TEST_F(CurrentDirectoryTest, IsTheProgramsDirectoryMadeAbsolute) {
  fs::current_path(dir_);
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* arg0;
    std::string want;
  };
  const Case cases[] = {
      {"/opt/tools/app", "/opt/tools"},
      {"/opt//tools/../bin/./app", "/opt/bin"},
      {"app", cwd},  // found through the search path: the working directory
      {"./app", cwd},
      {"sub/../bin/app", cwd + "/bin"},
      {"C:\\tools\\app.exe", cwd},  // no slash, so no directory part on this host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg0);
    SetArg0(c.arg0);
    const Result<std::string> r = GetCurrentDirectory();
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.value, c.want);
    EXPECT_EQ(GetExecuteFileDirectory().value, c.want);
  }
}

TEST_F(CurrentDirectoryTest, FailsWhenTheWorkingDirectoryIsGone) {
  const std::string gone = Path("gone");
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);

  SetArg0("bin/app");
  const Result<std::string> r = GetCurrentDirectory();
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.value, "");
  // An absolute program path needs no working directory.
  SetArg0("/opt/app");
  EXPECT_EQ(GetCurrentDirectory().value, "/opt");
}

}  // namespace
}  // namespace base
