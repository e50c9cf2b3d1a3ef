// The Windows C run time's file calls with wide (Windows) paths, and its errno numbers and texts.
// On Windows these come from <share.h>, <stdio.h>, <sys/stat.h> and <errno.h>; the host's own
// headers keep their meaning here, so the Windows forms are declared apart.
#pragma once
#include <windows.h>

#include <sys/stat.h>

#include <cstdio>

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// Opens a Windows path. Mode letters r, w, a, optional +, then t (default) or b. A text-mode
// stream reads CR LF as LF and writes LF as CR LF; it has no descriptor behind it. A binary-mode
// stream is backed by a descriptor. Only _SH_DENYNO sharing is provided; others fail with EINVAL.
WINBASEAPI FILE* _wfsopen(const WCHAR* path, const WCHAR* mode, int shareFlag);
// _wfsopen without sharing restrictions (_SH_DENYNO).
WINBASEAPI FILE* _wfopen(const WCHAR* path, const WCHAR* mode);

// The 64-bit stat record of the Windows C run time (its own layout, 56 bytes).
struct _stat64 {
  std::uint32_t st_dev;
  std::uint16_t st_ino;
  std::uint16_t st_mode;
  std::int16_t st_nlink;
  std::int16_t st_uid;
  std::int16_t st_gid;
  std::uint32_t st_rdev;
  std::int64_t st_size;
  // The host's <sys/stat.h> makes st_atime, st_mtime and st_ctime mean st_atim.tv_sec and so on;
  // these members keep the Windows names working.
  struct Seconds {
    std::int64_t tv_sec;
  } st_atim, st_mtim, st_ctim;
};
static_assert(sizeof(struct _stat64) == 56);

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// 0, or -1 with a Windows errno number in errno.
WINBASEAPI int _wstat64(const WCHAR* path, struct _stat64* buffer);

// errno numbers of the Windows C run time where they differ from, or matter beside, the host's.
#define WCRT_ENOENT 2
#define WCRT_EIO 5
#define WCRT_ENOMEM 12
#define WCRT_EACCES 13
#define WCRT_EEXIST 17
#define WCRT_EINVAL 22
#define WCRT_ENAMETOOLONG 38

// The Windows C run time's text of a Windows errno number ("Unknown error" for others).
WINBASEAPI const char* standin_crtErrorText(int windowsErrno);
