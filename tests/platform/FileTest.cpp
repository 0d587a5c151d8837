/*
 * Exercises the emulated Win32 file calls, which work on real host files: each volume root maps to
 * a folder under the machine folder, so a test can check both the returned errors and the host
 * file's bytes. TwoVolumes gives C: and D: on two disks, D: with 4096-byte sectors, plus a G:
 * without a medium. The tests cover dispositions, access rights, sharing, keeping paths inside
 * their volume, the current directory and the alignment rules for unbuffered transfers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

namespace fs = std::filesystem;

// Only disk 1 sets its sector size; the no-buffering test shows C: accepting 512-byte units and D:
// needing 4096.
json TwoVolumes() {
  return json::parse(R"({
    "disks": [{"number": 0}, {"number": 1, "geometry": {"bytesPerSector": 4096}}],
    "volumes": [{"root": "C:\\", "disk": 0, "folder": "c"},
                {"root": "D:\\", "disk": 1, "folder": "d"},
                {"root": "G:\\", "type": 2, "medium": false}]})");
}

// Defaults to read and write access, OPEN_ALWAYS, and sharing of reads and writes without delete.
HANDLE Open(const char* path, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD disposition = OPEN_ALWAYS,
            DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE, DWORD flags = 0) {
  return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}

std::string HostText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True only when the call succeeds and every byte was written.
bool Write(HANDLE h, const std::string& text) {
  DWORD written = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// Returns "<failed>" on a failing call, so that a failure can be told apart from an empty read at
// the end of the file.
std::string Read(HANDLE h, DWORD n) {
  std::string text(n, '\0');
  DWORD read = 0;
  if (!ReadFile(h, text.data(), n, &read, nullptr)) return "<failed>";
  text.resize(read);
  return text;
}

// Returns -1 on failure, a position no successful seek can give, since negative positions are
// refused.
LONGLONG Seek(HANDLE h, LONGLONG distance, DWORD method) {
  LARGE_INTEGER d{}, p{};
  d.QuadPart = distance;
  return SetFilePointerEx(h, d, &p, method) ? p.QuadPart : -1;
}

}  // namespace

TEST(Files, AFileOnAVolumeIsARealFileInItsFolder) {
  TempMachine m(TwoVolumes());
  // The count before the open; after CloseHandle it must be back to this value.
  const size_t handles = win32::OpenHandleCount();
  HANDLE h = Open("C:\\test.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(h, "hello world"));
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  EXPECT_EQ(Seek(h, 0, FILE_CURRENT), 11);
  EXPECT_EQ(Seek(h, 6, FILE_BEGIN), 6);
  EXPECT_EQ(Read(h, 100), "world");
  EXPECT_EQ(Read(h, 100), "");  // at the end: a read of nothing, not an error
  // From the end of 11 bytes, -5 gives 6; from there, -7 would give -1, which is refused with
  // ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(Seek(h, -5, FILE_END), 6);
  EXPECT_EQ(Seek(h, -7, FILE_CURRENT), -1);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // 7 is not a move method.
  EXPECT_EQ(Seek(h, 0, 7), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Cutting the file at 5 leaves "hello"; the "!" written at 8 then leaves three zero bytes in the
  // gap.
  EXPECT_EQ(Seek(h, 5, FILE_BEGIN), 5);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_TRUE(FlushFileBuffers(h));
  // past the end: the gap reads as zeros
  EXPECT_EQ(Seek(h, 8, FILE_BEGIN), 8);
  ASSERT_TRUE(Write(h, "!"));
  CloseHandle(h);
  EXPECT_EQ(win32::OpenHandleCount(), handles);
  EXPECT_EQ(HostText(m->Folder() / "c" / "test.bin"), std::string("hello\0\0\0!", 9));
  ASSERT_TRUE(DeleteFileA("C:\\test.bin"));
  EXPECT_FALSE(fs::exists(m->Folder() / "c" / "test.bin"));
}

TEST(Files, DispositionsAnswerAsWindowsDoes) {
  TempMachine m(TwoVolumes());
  std::ofstream(m->Folder() / "c" / "old.txt") << "old content";
  // TRUNCATE_EXISTING needs write access, and with it the last case empties old.txt, which is why
  // that case comes last. Dispositions 0 and 6 fall outside the valid set. G: has no medium and
  // gives ERROR_NOT_READY, while an unknown drive letter gives ERROR_PATH_NOT_FOUND.
  struct Case {
    const char* path;
    DWORD access;
    DWORD disposition;
    DWORD error;        // 0: opens
    const char* after;  // the host file's content after the open, when it opens
  } cases[] = {
      {"C:\\old.txt", GENERIC_READ, CREATE_NEW, ERROR_FILE_EXISTS, nullptr},
      {"C:\\old.txt", GENERIC_READ, OPEN_EXISTING, 0, "old content"},
      {"C:\\old.txt", GENERIC_READ, OPEN_ALWAYS, 0, "old content"},
      {"C:\\old.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER, nullptr},
      {"C:\\new.txt", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\new.txt", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\no\\new.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\old.txt\\x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\old.txt", GENERIC_READ, 0, ERROR_INVALID_PARAMETER, nullptr},
      {"C:\\old.txt", GENERIC_READ, 6, ERROR_INVALID_PARAMETER, nullptr},
      {"C:\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED, nullptr},
      {"G:\\card.bin", GENERIC_READ, OPEN_EXISTING, ERROR_NOT_READY, nullptr},
      {"Q:\\x.bin", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\old.txt", GENERIC_WRITE, TRUNCATE_EXISTING, 0, ""},
  };
  for (const auto& c : cases) {
    // Cleared first, so that an error left over from an earlier case cannot pass the check.
    SetLastError(0);
    HANDLE h = Open(c.path, c.access, c.disposition);
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path << " " << c.disposition;
      EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.disposition;
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.path << " " << c.disposition;
      CloseHandle(h);
      // Every case that opens uses old.txt, so its host content shows what the open did to it.
      EXPECT_EQ(HostText(m->Folder() / "c" / "old.txt"), c.after) << c.path << " " << c.disposition;
    }
  }
  // CREATE_ALWAYS on an existing file replaces its content.
  HANDLE h = Open("C:\\old.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(h, "new"));
  CloseHandle(h);
  EXPECT_EQ(HostText(m->Folder() / "c" / "old.txt"), "new");
}

TEST(Files, AHandleDoesOnlyWhatItsAccessAllows) {
  TempMachine m(TwoVolumes());
  HANDLE w = Open("C:\\a.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_TRUE(Write(w, "data"));
  EXPECT_EQ(Read(w, 4), "<failed>");
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(w);
  HANDLE r = Open("C:\\a.bin", GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(r, 4), "data");
  EXPECT_FALSE(Write(r, "more"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FlushFileBuffers(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(r);
}

TEST(Files, SharingModesAreKeptBetweenHandles) {
  TempMachine m(TwoVolumes());
  // The first handle shares reading only, so later handles that want to write are refused.
  HANDLE first = Open("C:\\shared.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_SHARE_READ);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // a reader is let in, a writer is not; the name is matched without regard to case
  HANDLE reader = Open("c:\\SHARED.BIN", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("C:\\shared.bin", GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // a reader that will not share reading with the open writer is refused too
  EXPECT_EQ(Open("C:\\shared.bin", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Deletion needs every open handle to share delete, and first does not.
  EXPECT_FALSE(DeleteFileA("C:\\shared.bin"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(first);
  CloseHandle(reader);
  // The name is matched without regard to case here too; a second delete finds nothing.
  EXPECT_TRUE(DeleteFileA("C:\\Shared.Bin"));
  EXPECT_FALSE(DeleteFileA("C:\\shared.bin"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // With FILE_SHARE_DELETE, the file can be deleted while the handle is still open.
  HANDLE deletable = Open("C:\\temp.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_TRUE(DeleteFileA("C:\\temp.bin"));
  CloseHandle(deletable);
}

TEST(Files, DeleteRefusesFoldersAndNamesMissingPaths) {
  TempMachine m(TwoVolumes());
  fs::create_directories(m->Folder() / "c" / "dir");
  EXPECT_FALSE(DeleteFileA("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("C:\\dir"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("C:\\dir\\none.bin"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\nodir\\none.bin"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // An empty path gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA(""));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, APathThatWouldLeaveItsVolumeIsRefused) {
  TempMachine m(TwoVolumes());
  // The outside folder lies under the machine folder but outside every volume's folder.
  const fs::path outside = m.folder() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directory_symlink(outside, m->Folder() / "c" / "link");
  fs::create_symlink(outside / "secret.txt", m->Folder() / "c" / "secret-link.txt");
  fs::create_directories(m->Folder() / "c" / "a");

  // Escapes by ".." and through directory or file symlinks give ERROR_ACCESS_DENIED. A drive spec
  // inside the path, wildcards, reserved characters or a tab give ERROR_INVALID_NAME, and a UNC
  // path gives ERROR_FILE_NOT_FOUND.
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"C:\\..\\outside\\secret.txt", ERROR_ACCESS_DENIED},
      {"C:\\..\\..\\machine\\machine.json", ERROR_ACCESS_DENIED},
      {"C:\\a\\..\\..\\d\\x.txt", ERROR_ACCESS_DENIED},
      {"C:/a/../../x.txt", ERROR_ACCESS_DENIED},
      {"\\..\\x.txt", ERROR_ACCESS_DENIED},
      {"C:\\link\\secret.txt", ERROR_ACCESS_DENIED},
      {"C:\\link\\new.txt", ERROR_ACCESS_DENIED},
      {"C:\\secret-link.txt", ERROR_ACCESS_DENIED},
      {"C:\\D:\\x.txt", ERROR_INVALID_NAME},
      {"C:\\a\\C:\\x.txt", ERROR_INVALID_NAME},
      {"C:\\what?.txt", ERROR_INVALID_NAME},
      {"C:\\a*", ERROR_INVALID_NAME},
      {"C:\\a<b", ERROR_INVALID_NAME},
      {"C:\\a\"b", ERROR_INVALID_NAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\tab\there", ERROR_INVALID_NAME},
      {"\\\\server\\share\\x.txt", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Both dispositions are tried, so creating through a bad path is refused as well as opening
    // one.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS}) {
      EXPECT_EQ(Open(c.path, GENERIC_READ | GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE) << c.path;
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_FALSE(DeleteFileA(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The outside file is unchanged, and nothing was created outside any volume.
  EXPECT_EQ(HostText(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(m->Folder() / "x.txt"));

  // climbing inside the volume is fine, as are '/' separators and "." parts
  HANDLE h = Open("C:\\a\\..\\a\\.\\inside.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(m->Folder() / "c" / "a" / "inside.txt"));
  h = Open("C:/a//inside.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(Files, PathsWithoutADriveUseTheCurrentDirectory) {
  json d = TwoVolumes();
  d["currentDirectory"] = "D:\\work";
  TempMachine m(d);
  fs::create_directories(m->Folder() / "d" / "work");
  // A leading backslash means the root of the current drive, D:, not the work folder.
  HANDLE h = Open("\\_RBuf.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(m->Folder() / "d" / "_RBuf.bin"));
  h = Open("log.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(m->Folder() / "d" / "work" / "log.txt"));
  h = Open("\\\\?\\C:\\long.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(m->Folder() / "c" / "long.bin"));
}

TEST(Files, WithoutBufferingOffsetsLengthsAndBuffersMustBeWholeSectors) {
  TempMachine m(TwoVolumes());
  // a page-aligned block; `at` moves the buffer off the sector where a case says so
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // A 16 KB block aligned to 4096 and released with free through the custom deleter.
  std::unique_ptr<char, Free> block(static_cast<char*>(std::aligned_alloc(4096, 16384)));
  std::memset(block.get(), 'z', 16384);
  struct Case {
    const char* path;
    LONGLONG offset;
    DWORD length;
    bool ok;
    std::size_t at = 0;  // the buffer's offset from the page
  } cases[] = {
      {"C:\\nb.bin", 0, 512, true},     {"C:\\nb.bin", 1024, 1536, true}, {"C:\\nb.bin", 0, 100, false},
      {"C:\\nb.bin", 100, 512, false},  {"D:\\nb.bin", 0, 512, false},    {"D:\\nb.bin", 4096, 8192, true},
      {"D:\\nb.bin", 512, 4096, false}, {"C:\\nb.bin", 0, 512, false, 16}, {"C:\\nb.bin", 0, 512, true, 512},
      {"D:\\nb.bin", 0, 4096, false, 512},
  };
  for (const auto& c : cases) {
    char* buffer = block.get() + c.at;
    HANDLE h = Open(c.path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, FILE_FLAG_NO_BUFFERING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Setting the pointer is never checked for alignment; only the transfer that follows is.
    ASSERT_EQ(Seek(h, c.offset, FILE_BEGIN), c.offset);  // any position may be set
    EXPECT_EQ(WriteFile(h, buffer, c.length, &n, nullptr) != 0, c.ok) << c.path << " " << c.offset << " " << c.at;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The read is checked at the same offset with the same length and buffer, so it must pass or
    // fail exactly like the write.
    Seek(h, c.offset, FILE_BEGIN);
    EXPECT_EQ(ReadFile(h, buffer, c.length, &n, nullptr) != 0, c.ok) << c.path << " " << c.offset << " " << c.at;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    CloseHandle(h);
  }
  // with buffering, any length and any buffer will do
  HANDLE h = Open("D:\\b.bin");
  DWORD n = 0;
  // Buffered, a buffer 3 bytes off and a length of 100 are accepted.
  EXPECT_TRUE(WriteFile(h, block.get() + 3, 100, &n, nullptr));
  CloseHandle(h);
}
