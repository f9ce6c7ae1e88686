#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/source_file.h"
#include "driver_run.h"

namespace {

// A scratch folder for the files of one test, removed afterwards.
class SourceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorva_source_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string file_with(const std::string &bytes) {
    std::string path = dir_ + "/source.zv";
    FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  std::string dir_;
};

// The outcome of one read: the text, or the diagnostic that ended the run.
struct Read {
  std::string text;
  std::string diagnostic;
};

Read read(const std::string &path, size_t max_bytes) {
  Read got;
  DriverRun d;
  int status = d.body([&](::Run *run) {
    read_source_limited(run, path.c_str(), max_bytes);
    return 0;
  });
  if (status != 0) {
    got.diagnostic = d.output();
  } else {
    got.text = d.run->text;
  }
  return got;
}

// Feeds `bytes` through a pipe; the reader opens it as /dev/fd/N.
Read read_through_pipe(const std::string &bytes, size_t max_bytes) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer learns of a reader that stopped early from EPIPE
  int ends[2];
  if (pipe(ends) != 0) return {"", "no pipe"};
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  Read got = read("/dev/fd/" + std::to_string(ends[0]), max_bytes);
  close(ends[0]);  // a reader that stopped early leaves the writer a broken pipe
  writer.join();
  return got;
}

struct LimitCase {
  const char *name;
  std::string bytes;
  size_t max_bytes;
  std::string text;  // empty with `refused`
  bool refused;
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

const std::string kLong(200000, 'x');  // past the first buffer, so the pipe's buffer grows

const LimitCase kLimitCases[] = {
    {"empty", "", 5, "", false},
    {"exactly_the_limit", "abcde", 5, "abcde", false},
    {"one_past_the_limit", "abcdef", 5, "", true},
    {"nul_inside_the_limit_ends_the_text", std::string("ab\0cdefghij", 11), 5, "ab", false},
    {"nul_first", std::string("\0abcdefgh", 9), 5, "", false},
    {"nul_past_the_limit", std::string("abcdef\0", 7), 5, "", true},
    {"nul_right_after_the_limit", std::string("abcde\0xyz", 9), 5, "abcde", false},
    {"long_text", kLong, kSourceMaxBytes, kLong, false},
    {"long_text_one_past", kLong, kLong.size() - 1, "", true},
};

class SourceLimits : public SourceFile, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SourceLimits, RegularFileAndPipeReadAlike) {
  const LimitCase &c = GetParam();
  std::string path = file_with(c.bytes);
  Read from_file = read(path, c.max_bytes);
  Read from_pipe = read_through_pipe(c.bytes, c.max_bytes);
  if (c.refused) {
    EXPECT_EQ(from_file.diagnostic, "error leyendo: " + path + "\n");
    EXPECT_EQ(from_pipe.diagnostic.rfind("error leyendo: /dev/fd/", 0), 0u) << from_pipe.diagnostic;
  } else {
    EXPECT_EQ(from_file.diagnostic, "");
    EXPECT_EQ(from_file.text, c.text);
    EXPECT_EQ(from_pipe.diagnostic, "");
    EXPECT_EQ(from_pipe.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SourceFile, FifoWaitsForItsWriter) {
  std::string path = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = open(path.c_str(), O_WRONLY);
    ssize_t n = write(fd, "println(1)\n", 11);
    EXPECT_EQ(n, 11);
    close(fd);
  });
  Read got = read(path, kSourceMaxBytes);
  writer.join();
  EXPECT_EQ(got.diagnostic, "");
  EXPECT_EQ(got.text, "println(1)\n");
}

// A pipe whose writer stays open after a NUL: the text ends at the NUL at once,
// without waiting for the end of the input.
TEST_F(SourceFile, PipeEndsAtItsFirstNulWithoutWaitingForTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::atomic<bool> reader_done{false};
  std::atomic<bool> closed_by_writer{false};
  std::thread writer([&] {
    EXPECT_EQ(write(ends[1], "x = 1\n\0rest", 11), 11);
    for (int i = 0; i < 1000 && !reader_done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    closed_by_writer = !reader_done;
    close(ends[1]);
  });
  Read got = read("/dev/fd/" + std::to_string(ends[0]), kSourceMaxBytes);
  bool waited_for_the_end = closed_by_writer;
  reader_done = true;
  writer.join();
  close(ends[0]);
  EXPECT_FALSE(waited_for_the_end);
  EXPECT_EQ(got.text, "x = 1\n");
}

// /proc files report a size of 0 but have text.
TEST_F(SourceFile, FileWhoseSizeReadsZeroIsReadToItsEnd) {
  struct stat info;
  ASSERT_EQ(stat("/proc/self/status", &info), 0);
  ASSERT_EQ(info.st_size, 0);
  Read got = read("/proc/self/status", kSourceMaxBytes);
  EXPECT_EQ(got.diagnostic, "");
  EXPECT_EQ(got.text.rfind("Name:\t", 0), 0u) << got.text.substr(0, 40);
  EXPECT_NE(got.text.find("\nPid:\t"), std::string::npos);
}

TEST_F(SourceFile, DirectoryAndMissingFileAreRefused) {
  EXPECT_EQ(read(dir_, kSourceMaxBytes).diagnostic, "error leyendo: " + dir_ + "\n");
  EXPECT_EQ(read(dir_ + "/none.zv", kSourceMaxBytes).diagnostic, "error leyendo: " + dir_ + "/none.zv\n");
}

}  // namespace
