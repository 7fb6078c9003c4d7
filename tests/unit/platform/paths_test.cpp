// Outside path texts, file kinds, non-blocking opens and the folder walk, on
// real files: FIFOs, a socket, a device, links that loop or point up the tree,
// and a bind mount of a folder inside itself (in a mount namespace of this
// test process only).
#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

struct Tree {
  fs::path root;
  Tree() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("tess-paths-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path file(const std::string& rel, const std::string& bytes = "data") const {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path fifo(const std::string& rel) const {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  fs::path socket(const std::string& rel) const {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    EXPECT_LT(p.native().size(), sizeof a.sun_path);
    std::copy(p.native().begin(), p.native().end(), a.sun_path);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    return p;
  }
  fs::path link(const std::string& rel, const fs::path& to) const {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(to, p);
    return p;
  }
};

// The walk's files, sorted; the shared walk on several threads must find the
// same ones, else the answer is a list that no expectation holds.
std::vector<std::string> walk(const std::string& root) {
  const auto wav = [](std::string_view name) { return name.ends_with(".wav"); };
  std::vector<std::string> out;
  platform::walk_files(root, wav, [&](std::string&& p) { out.push_back(std::move(p)); });
  std::sort(out.begin(), out.end());
  for (unsigned threads : {1u, 3u, 8u}) {
    std::vector<std::string> shared;
    platform::walk_files_parallel(
        root, wav, [&](std::string&& p) { shared.push_back(std::move(p)); }, threads);
    std::sort(shared.begin(), shared.end());
    if (shared != out) return {"walk_files_parallel on " + std::to_string(threads) + " threads differs"};
  }
  return out;
}

}  // namespace

TEST(PathFromText, ANulByteNamesNoFileAndEverythingElseIsKeptByteForByte) {
  const std::string refused[] = {"x\0y"s, "/\0"s, "\0"s, "/etc/passwd\0.wav"s, "/tmp/tones\0junk"s};
  for (const auto& t : refused) {
    auto p = platform::path_from_text(t);
    ASSERT_FALSE(p) << t.size();
    EXPECT_EQ(p.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(p.error().message(), std::error_code(ENOENT, std::system_category()).message());
  }
  const std::string kept[] = {"", "/", "relative/kick.wav", "/a b/\xff\xfe.wav", "C:\\Samples\\kick.wav"};
  for (const auto& t : kept) {
    auto p = platform::path_from_text(t);
    ASSERT_TRUE(p) << t;
    EXPECT_EQ(p->native(), t);
  }
  const std::vector<std::string> good = {"/a", "/b"}, bad = {"/a", "/b\0"s};
  EXPECT_FALSE(platform::first_unnamed(good));
  EXPECT_TRUE(platform::first_unnamed(bad));
  EXPECT_FALSE(platform::first_unnamed({"", "/x"}));
  EXPECT_TRUE(platform::first_unnamed({"/x", "\0"s}));
}

TEST(FileKind, LinksFollowedSpecialFilesNamedAndBrokenOrLoopingLinksNone) {
  Tree t;
  const fs::path reg = t.file("kick.wav");
  t.link("to_kick.wav", reg);
  t.link("loop", t.root / "loop");
  t.link("broken.wav", t.root / "gone.wav");
  t.fifo("pipe.wav");
  t.socket("sock.wav");
  fs::create_directories(t.root / "kicks.wav");
  struct Case {
    fs::path path;
    platform::FileKind kind;
  };
  const Case cases[] = {
      {reg, platform::FileKind::regular},
      {t.root / "to_kick.wav", platform::FileKind::regular},
      {t.root / "kicks.wav", platform::FileKind::folder},
      {t.root / "kicks.wav/", platform::FileKind::folder},
      {t.root / "pipe.wav", platform::FileKind::special},
      {t.root / "sock.wav", platform::FileKind::special},
      {"/dev/zero", platform::FileKind::special},
      {t.root / "loop", platform::FileKind::none},
      {t.root / "loop/x.wav", platform::FileKind::none},
      {t.root / "broken.wav", platform::FileKind::none},
      {t.root / "missing.wav", platform::FileKind::none},
      {t.root / "kick.wav/", platform::FileKind::none},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::file_kind(c.path), c.kind) << c.path;
}

TEST(OpenRegularFile, ReadsFilesAndRefusesFifosDevicesAndFoldersWithoutWaiting) {
  Tree t;
  const fs::path reg = t.file("kick.wav", "RIFF1234");
  auto f = platform::open_regular_file(t.link("to_kick.wav", reg));
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->size(), 8u);
  char buf[16];
  EXPECT_EQ(::read(f->fd(), buf, sizeof buf), 8);
  EXPECT_EQ(::fcntl(f->fd(), F_GETFL) & O_NONBLOCK, 0);  // reads block as usual again
  EXPECT_NE(::fcntl(f->fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Left as opened, the same file reads the same, and the open's stat is kept.
  auto kept = platform::open_regular_file(reg, platform::Blocking::as_opened);
  ASSERT_TRUE(kept);
  EXPECT_EQ(::pread(kept->fd(), buf, sizeof buf, 0), 8);
  EXPECT_EQ(std::string(buf, 8), "RIFF1234");
  struct stat st {};
  ASSERT_EQ(::stat(reg.c_str(), &st), 0);
  EXPECT_EQ(kept->mtime_ns(), static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);

  // A FIFO without a writer: a blocking open would never return here.
  auto pipe = platform::open_regular_file(t.fifo("pipe.wav"));
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), std::errc::no_such_device_or_address);
  auto zero = platform::open_regular_file("/dev/zero");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), std::errc::no_such_device_or_address);
  fs::create_directories(t.root / "kicks.wav");
  auto dir = platform::open_regular_file(t.root / "kicks.wav");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), std::errc::is_a_directory);
  auto loop = platform::open_regular_file(t.link("loop", t.root / "loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), std::errc::too_many_symbolic_link_levels);

  // Handles close their descriptor once, whichever of them goes last.
  platform::ReadFile a = std::move(*f);
  platform::ReadFile b;
  b = std::move(a);
  EXPECT_EQ(a.fd(), -1);
  EXPECT_GE(b.fd(), 0);
}

TEST(WalkFiles, LinksBelowTheRootAreNotEnteredAndEveryKeptFileIsARegularFile) {
  Tree t;
  const std::string r = t.root.string();
  t.file("a.wav");
  t.file("sub/b.wav");
  t.file("sub/notes.txt");
  t.file("kicks.wav/c.wav");  // a folder with an audio name is walked, not kept
  t.link("sub/up", "..");     // a loop through the parent
  t.link("sub/self", ".");
  t.link("sub/loop", t.root / "sub/loop");  // a link to itself
  t.link("link_to_a.wav", t.root / "a.wav");
  t.link("broken.wav", t.root / "gone.wav");
  t.link("linked_dir", t.root / "sub");
  t.link("dir_link.wav", t.root / "sub");  // a link with an audio name to a folder
  t.fifo("pipe.wav");
  t.socket("sock.wav");
  ASSERT_EQ(::mknod((t.root / "null.wav").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
  // Links to what is not a regular file are judged by what they point to.
  t.link("pipe_link.wav", t.root / "pipe.wav");
  t.link("null_link.wav", t.root / "null.wav");
  const std::vector<std::string> want = {r + "/a.wav", r + "/kicks.wav/c.wav", r + "/link_to_a.wav", r + "/sub/b.wav"};
  EXPECT_EQ(walk(r), want);
  EXPECT_EQ(walk(r + "/"), want);  // no doubled separator

  // A root that is itself a link is followed.
  const fs::path root_link = t.link("root_link", t.root / "sub");
  EXPECT_EQ(walk(root_link.string()), std::vector<std::string>{root_link.string() + "/b.wav"});

  // A root text that names no folder gives nothing, whatever the bytes before
  // the NUL would name.
  EXPECT_TRUE(walk(r + "\0junk"s).empty());
  EXPECT_TRUE(walk((t.root / "sub/loop").string()).empty());
  EXPECT_TRUE(walk((t.root / "a.wav").string()).empty());
  EXPECT_TRUE(walk((t.root / "missing").string()).empty());
}

TEST(WalkFiles, AFolderMountedInsideItselfIsListedOnce) {
  // In a child process with a mount namespace of its own, so the bind mount
  // never shows outside it and vanishes with it.
  Tree t;
  t.file("top.wav");
  t.file("inner/deep.wav");
  fs::create_directories(t.root / "inner/again");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(11);
    // inner/again shows inner once more: without the set of listed folders
    // every file of inner would be listed twice.
    if (::mount((t.root / "inner").c_str(), (t.root / "inner/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(12);
    struct stat st {};
    if (::stat((t.root / "inner/again/deep.wav").c_str(), &st) != 0) ::_exit(13);
    const auto got = walk(t.root.string());
    const std::vector<std::string> want = {t.root.string() + "/inner/deep.wav", t.root.string() + "/top.wav"};
    ::_exit(got == want ? 0 : 20 + static_cast<int>(std::min<std::size_t>(got.size(), 50)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-13: the namespace or the bind mount could not be made; 20+n: n files";
}
