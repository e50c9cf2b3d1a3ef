// Machine-wide named semaphores over a shared file per object (see machine_semaphores.h).
//
// Creation, opening and the last close are serialised by an flock on the object's file, so a
// file that a closing process is about to remove is never adopted by a new creator: after the
// flock is taken, a creator checks that the path still names its file and starts again if not.
// Count changes take a process-shared robust mutex inside the mapping; waiters sleep on a futex
// word (never on a condition variable, whose state a killed waiter could leave behind).
#include "machine_semaphores.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host_errors.h"
#include "standin/machine_root.h"
#include "standin/win32_testing.h"

namespace standin {

namespace {

constexpr std::uint32_t kMagic = 0x53454D31;  // "SEM1"
constexpr std::size_t kMaxHolders = 256;
constexpr std::size_t kMaxNameUnits = MAX_PATH;
constexpr std::size_t kHexNameUnits = 60;  // longer names are hashed into the file name

struct Holder {
  std::int32_t pid;
  std::uint32_t handles;
  std::uint64_t startTime;
};

}  // namespace

struct MachineSemaphoreState {
  std::uint32_t magic;
  std::uint32_t nameUnits;
  pthread_mutex_t mutex;
  std::uint32_t sequence;  // futex word: changes whenever the count rises
  std::int32_t count;
  std::int32_t maximum;
  std::uint32_t holderCount;
  Holder holders[kMaxHolders];
  char16_t name[kMaxNameUnits];
};

namespace {

// Start time of a process (clock ticks since boot), 0 when it does not exist.
std::uint64_t processStartTime(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields after the command: state is field 3; start time is field 22.
  for (int index = 3; index < 22; ++index) {
    if (!(fields >> field)) return 0;
  }
  std::uint64_t start = 0;
  fields >> start;
  return start;
}

// Cached per process id: a forked child has its own.
std::uint64_t ownStartTime() {
  static std::atomic<long> cachedPid{0};
  static std::atomic<std::uint64_t> cachedStart{0};
  const long pid = ::getpid();
  if (cachedPid.load() != pid) {
    cachedStart.store(processStartTime(pid));
    cachedPid.store(pid);
  }
  return cachedStart.load();
}

// Liveness checks of other processes' holder entries so far (each reads /proc).
std::atomic<std::uint64_t> holderChecks{0};

bool holderAlive(const Holder& holder) {
  if (holder.pid == ::getpid()) return true;
  holderChecks.fetch_add(1, std::memory_order_relaxed);
  if (::kill(holder.pid, 0) != 0 && errno != EPERM) return false;
  return processStartTime(holder.pid) == holder.startTime;
}

class SharedLock {
 public:
  explicit SharedLock(MachineSemaphoreState* state) : state_(state) {
    if (pthread_mutex_lock(&state_->mutex) == EOWNERDEAD) {
      // A holder died inside a few-instruction section: the state is whole, take it over.
      pthread_mutex_consistent(&state_->mutex);
    }
  }
  ~SharedLock() { pthread_mutex_unlock(&state_->mutex); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  MachineSemaphoreState* state_;
};

// With the shared lock held.
void dropDeadHolders(MachineSemaphoreState* state) {
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < state->holderCount && i < kMaxHolders; ++i) {
    if (state->holders[i].handles != 0 && holderAlive(state->holders[i])) state->holders[kept++] = state->holders[i];
  }
  state->holderCount = kept;
}

Holder* holderOf(MachineSemaphoreState* state, long pid) {
  for (std::uint32_t i = 0; i < state->holderCount; ++i) {
    if (state->holders[i].pid == pid) return &state->holders[i];
  }
  return nullptr;
}

void wakeAll(MachineSemaphoreState* state) {
  ::syscall(SYS_futex, &state->sequence, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::u16string objectName(std::u16string_view name) {
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
    if (name.substr(0, prefix.size()) == prefix) return std::u16string(name.substr(prefix.size()));
  }
  return std::u16string(name);
}

// File name of an object: its UTF-16 units in hexadecimal, or a hash for long names (the name
// itself is kept in the state and compared).
std::string fileNameOf(const std::u16string& name) {
  char unit[8];
  std::string file;
  if (name.size() <= kHexNameUnits) {
    for (char16_t c : name) {
      std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
      file += unit;
    }
    return file;
  }
  std::uint64_t hash = 1469598103934665603ull;
  for (char16_t c : name) {
    hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "h%016llx-%zu", static_cast<unsigned long long>(hash), name.size());
  return text;
}

bool initialiseState(MachineSemaphoreState* state, const std::u16string& name) {
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const bool made = pthread_mutex_init(&state->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!made) return false;
  state->nameUnits = static_cast<std::uint32_t>(name.size());
  std::memcpy(state->name, name.data(), name.size() * sizeof(char16_t));
  state->magic = kMagic;
  return true;
}

bool sameFile(int descriptor, const std::string& path) {
  struct stat open {}, named {};
  if (::fstat(descriptor, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

MachineSemaphoreObject::MachineSemaphoreObject(int descriptor, MachineSemaphoreState* state, std::string path)
    : WaitableObject(HandleKind::Semaphore),
      descriptor_(descriptor),
      state_(state),
      path_(std::move(path)),
      holderPid_(::getpid()) {}

std::shared_ptr<MachineSemaphoreObject> MachineSemaphoreObject::createOrOpen(std::u16string_view fullName,
                                                                             LONG initialCount, LONG maximumCount,
                                                                             bool create, bool& existed, DWORD& error) {
  const std::u16string name = objectName(fullName);
  if (name.empty()) {
    error = ERROR_INVALID_NAME;
    return nullptr;
  }
  if (name.size() > kMaxNameUnits) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  if (name.find(u'\\') != std::u16string::npos) {  // no namespace of that name
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const std::filesystem::path folder = machineRoot() / "kernel-objects";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
  }
  const std::string path = (folder / fileNameOf(name)).string();

  for (;;) {
    const int descriptor = ::open(path.c_str(), create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDWR | O_CLOEXEC), 0600);
    if (descriptor < 0) {
      error = errno == ENOENT ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : win32ErrorOf(errno);
      return nullptr;
    }
    while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!sameFile(descriptor, path)) {  // removed by its last holder meanwhile: start again
      ::close(descriptor);
      continue;
    }
    auto fail = [&](DWORD code) -> std::shared_ptr<MachineSemaphoreObject> {
      ::close(descriptor);
      error = code;
      return nullptr;
    };
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return fail(win32ErrorOf(errno));
    const bool fresh = static_cast<std::size_t>(info.st_size) < sizeof(MachineSemaphoreState);
    if (fresh && !create) {
      ::unlink(path.c_str());
      return fail(ERROR_FILE_NOT_FOUND);
    }
    if (fresh && ::ftruncate(descriptor, sizeof(MachineSemaphoreState)) != 0) return fail(win32ErrorOf(errno));
    void* mapping = ::mmap(nullptr, sizeof(MachineSemaphoreState), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) return fail(win32ErrorOf(errno));
    auto* state = static_cast<MachineSemaphoreState*>(mapping);
    auto unmapAndFail = [&](DWORD code) {
      ::munmap(mapping, sizeof(MachineSemaphoreState));
      return fail(code);
    };
    if (fresh || state->magic != kMagic) {
      if (!initialiseState(state, name)) return unmapAndFail(ERROR_NOT_ENOUGH_MEMORY);
    } else if (state->nameUnits != name.size() ||
               std::memcmp(state->name, name.data(), name.size() * sizeof(char16_t)) != 0) {
      return unmapAndFail(ERROR_INVALID_HANDLE);  // a long name whose hash another name took
    }
    DWORD refusal = ERROR_SUCCESS;
    {
      SharedLock lock(state);
      dropDeadHolders(state);
      existed = state->holderCount != 0;
      Holder* own = holderOf(state, ::getpid());
      if (!existed && !create) {
        refusal = ERROR_FILE_NOT_FOUND;  // left behind by holders that are all gone
      } else if (own == nullptr && state->holderCount == kMaxHolders) {
        refusal = ERROR_NO_SYSTEM_RESOURCES;
      } else {
        if (!existed) {
          state->count = initialCount;
          state->maximum = maximumCount;
          ++state->sequence;
        }
        if (own == nullptr) {
          own = &state->holders[state->holderCount++];
          *own = Holder{static_cast<std::int32_t>(::getpid()), 0, ownStartTime()};
        }
        ++own->handles;
      }
    }
    if (refusal != ERROR_SUCCESS) {
      if (!existed) ::unlink(path.c_str());
      return unmapAndFail(refusal);
    }
    ::flock(descriptor, LOCK_UN);
    return std::make_shared<MachineSemaphoreObject>(descriptor, state, path);
  }
}

MachineSemaphoreObject::~MachineSemaphoreObject() {
  while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool last = false;
  {
    SharedLock lock(state_);
    if (holderPid_ == ::getpid()) {  // a forked child does not count in its parent's entry
      if (Holder* own = holderOf(state_, holderPid_); own != nullptr && own->handles > 0) --own->handles;
    }
    dropDeadHolders(state_);
    last = state_->holderCount == 0;
  }
  if (last && sameFile(descriptor_, path_)) ::unlink(path_.c_str());
  ::munmap(state_, sizeof(MachineSemaphoreState));
  ::close(descriptor_);  // drops the flock
}

DWORD MachineSemaphoreObject::wait(DWORD milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Dead holders are looked for (a /proc read per holder) only by a wait that finds the count
  // exhausted, once, and by one that times out: a wait that gets a count reads nothing.
  bool holdersChecked = false;
  for (;;) {
    std::uint32_t seen = 0;
    {
      SharedLock lock(state_);
      if (state_->count > 0) {
        --state_->count;
        return WAIT_OBJECT_0;
      }
      if (!holdersChecked || milliseconds == 0) dropDeadHolders(state_);
      holdersChecked = true;
      seen = state_->sequence;
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    timespec timeout{};
    timespec* limit = nullptr;
    if (milliseconds != INFINITE) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) {
        milliseconds = 0;  // one last look at the count
        continue;
      }
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
      timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
      limit = &timeout;
    }
    ::syscall(SYS_futex, &state_->sequence, FUTEX_WAIT, seen, limit, nullptr, 0);
  }
}

DWORD MachineSemaphoreObject::release(LONG count, LONG& previous) {
  {
    SharedLock lock(state_);
    if (count <= 0 || count > state_->maximum - state_->count) return count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS;
    previous = state_->count;
    state_->count += count;
    ++state_->sequence;
  }
  wakeAll(state_);
  return ERROR_SUCCESS;
}

}  // namespace standin

extern "C" ULONGLONG standin_machineSemaphoreHolderChecks() {
  return standin::holderChecks.load(std::memory_order_relaxed);
}
