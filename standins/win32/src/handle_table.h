// The process's one handle table. Every kernel-object handle of the stand-in (events, mutexes,
// semaphores, threads, files, devices, find handles, registry keys) names a HandleObject here.
//
// Contract for object kinds added elsewhere (device client, file mappings ...):
// - derive from HandleObject, pass a kind, and override the I/O operations the kind supports;
//   each returns a Win32 error code (ERROR_SUCCESS on success) and never sets the last error;
// - insertHandle() gives the object a new handle (values never reused in a process);
// - lookupHandle() returns a shared owner, so an object stays alive during a call on it even
//   when another thread closes its handle meanwhile;
// - these declarations are exported so the stand-in's own tests can exercise the seam;
// - CloseHandle removes the handle and calls onLastHandleClosed() (Windows "cleanup"); the
//   destructor runs when the last owner lets go (Windows "close").
#pragma once
#include <windows.h>

#include <memory>

namespace standin {

enum class HandleKind { Event, Mutex, Semaphore, Thread, File, Directory, Device, Find, RegistryKey, Other };

class STANDIN_WIN32_API HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  HandleKind kind() const { return kind_; }

  // Called once, by CloseHandle, when the last handle of the object has been closed.
  virtual void onLastHandleClosed() {}

  // CloseHandle accepts this kind (find handles and registry keys have their own close calls).
  virtual bool closableByCloseHandle() const { return true; }

  // The host descriptor behind a file handle (for byte-range locks), or -1.
  virtual int descriptor() const { return -1; }

  virtual DWORD deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                                OVERLAPPED* overlapped);
  virtual DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped);
  virtual DWORD write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped);

 private:
  friend class HandleTable;
  HandleKind kind_;
  int handleCount_ = 0;  // guarded by the table's lock
};

// Gives the object a handle; nullptr when the table is full (last error: ERROR_NO_SYSTEM_RESOURCES).
STANDIN_WIN32_API HANDLE insertHandle(std::shared_ptr<HandleObject> object);

// The object of a handle, or nullptr (last error untouched) for an unknown handle.
STANDIN_WIN32_API std::shared_ptr<HandleObject> lookupHandle(HANDLE handle);

// The object when the handle names one of the given kind, else nullptr.
template <typename T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle, HandleKind kind) {
  auto object = lookupHandle(handle);
  if (!object || object->kind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}

// Removes the handle. Returns ERROR_SUCCESS or ERROR_INVALID_HANDLE. requireClosable refuses
// objects whose kind has its own close call.
STANDIN_WIN32_API DWORD removeHandle(HANDLE handle, bool requireClosable);

}  // namespace standin
