// File objects of client handles: create, cleanup when the handle goes, close when the last
// reference goes (an outstanding IRP holds one), buffered device control, reads and writes.
#include <atomic>
#include <cstring>

#include "io_internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// Turns opens, closes and transfers on client handles into IRPs for the top of a device's stack,
// and waits for each one to complete. The file object sits inside a reference-counted record that
// HostContext leads back to. The handle owns the first reference and each request in progress adds
// one, so cleanup goes out when the handle closes but the close request only when the count
// reaches zero.
struct FileRecord {
  FILE_OBJECT file{};
  std::u16string name;
  PDEVICE_OBJECT pdo = nullptr;
  std::atomic<long> references{1};  // the handle
  std::atomic<bool> handleClosed{false};
};

// Counts files from a successful create until their close request is done, so a file whose handle
// is gone but which is still referenced is included.
std::atomic<std::uint64_t> openFiles{0};

FileRecord* recordOf(PFILE_OBJECT file) { return static_cast<FileRecord*>(file->HostContext); }

void reference(PFILE_OBJECT file) { recordOf(file)->references.fetch_add(1); }

void sendSimple(PFILE_OBJECT file, UCHAR major) {
  PDEVICE_OBJECT top = topOfStack(recordOf(file)->pdo);
  PIRP irp = allocateHostIrp(top, major, file);
  // Neither caller can report a failure, and going on would leave the driver without its cleanup
  // or close, so the host stops.
  if (irp == nullptr) bugCheck("no memory for a cleanup or close request");
  runIrp(top, irp);
  IoFreeIrp(irp);
}

void dereference(PFILE_OBJECT file) {
  FileRecord* record = recordOf(file);
  // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
  // reference.
  if (record->references.fetch_sub(1) != 1) return;
  // Must come before the delete: the close request carries the file object, which is part of the
  // record.
  sendSimple(file, IRP_MJ_CLOSE);
  delete record;
  openFiles.fetch_sub(1);
}

}  // namespace

namespace standin::kernel {

PFILE_OBJECT openFile(PDEVICE_OBJECT pdo, const std::u16string& fileName, ACCESS_MASK access, NTSTATUS& status) {
  PDEVICE_OBJECT top = topOfStack(pdo);
  if (top->Flags & DO_DEVICE_INITIALIZING) {
    status = STATUS_NO_SUCH_DEVICE;
    return nullptr;
  }
  auto* record = new FileRecord();
  record->name = fileName;
  record->pdo = pdo;
  PFILE_OBJECT file = &record->file;
  file->Type = 5;
  file->Size = sizeof(FILE_OBJECT);
  file->DeviceObject = pdo;
  // Either the generic or the specific bit grants the right; deviceControl checks these two flags
  // against each control code.
  file->ReadAccess = (access & 0x80000000u) != 0 || (access & FILE_READ_ACCESS) != 0;   // GENERIC_READ
  file->WriteAccess = (access & 0x40000000u) != 0 || (access & FILE_WRITE_ACCESS) != 0;  // GENERIC_WRITE
  // Points into the record's own string, so that string must not change while the file object
  // exists.
  file->FileName.Buffer = record->name.data();
  file->FileName.Length = static_cast<USHORT>(record->name.size() * sizeof(WCHAR));
  file->FileName.MaximumLength = file->FileName.Length;
  file->HostContext = record;
  PIRP irp = allocateHostIrp(top, IRP_MJ_CREATE, file);
  if (irp == nullptr) {
    delete record;
    status = STATUS_INSUFFICIENT_RESOURCES;
    return nullptr;
  }
  // The next stack location is the one the top driver sees as its current one once the IRP is
  // sent, so parameters have to be filled in there.
  IoGetNextIrpStackLocation(irp)->Parameters.Create.DesiredAccess = access;
  status = runIrp(top, irp).status;
  IoFreeIrp(irp);
  if (!NT_SUCCESS(status)) {
    delete record;  // a failed create is never closed
    return nullptr;
  }
  openFiles.fetch_add(1);
  return file;
}

void closeFileHandle(PFILE_OBJECT file) {
  FileRecord* record = recordOf(file);
  // Only the first close passes this exchange; a second would send another cleanup and drop the
  // handle's reference twice.
  if (record->handleClosed.exchange(true)) return;
  reference(file);
  sendSimple(file, IRP_MJ_CLEANUP);
  dereference(file);  // the cleanup request's own reference
  dereference(file);  // the handle
}

std::uint64_t openFileObjects() { return openFiles.load(); }
void referenceFile(PFILE_OBJECT file) { reference(file); }
void dereferenceFile(PFILE_OBJECT file) { dereference(file); }

IoResult deviceControl(PFILE_OBJECT file, ULONG code, const void* input, ULONG inputLength, ULONG outputLength) {
  IoResult result{STATUS_SUCCESS, 0, {}};
  // Bits 14 and 15 of a control code hold the access it requires. 0x226000 gives 1,
  // FILE_READ_ACCESS, so the file must have been opened for reading; 0 asks for no particular
  // access.
  const ULONG access = (code >> 14) & 3;
  if (((access & FILE_READ_ACCESS) && !file->ReadAccess) || ((access & FILE_WRITE_ACCESS) && !file->WriteAccess)) {
    result.status = STATUS_ACCESS_DENIED;
    return result;
  }
  if (METHOD_FROM_CTL_CODE(code) != METHOD_BUFFERED) {
    result.status = STATUS_NOT_SUPPORTED;  // only buffered transfers are provided by this I/O manager
    return result;
  }
  FileRecord* record = recordOf(file);
  if (record->handleClosed.load()) {
    result.status = STATUS_FILE_CLOSED;
    return result;
  }
  // If the handle is closed while the driver still works on this request, this reference holds
  // back the close request until the dereference at the end.
  reference(file);
  // One system buffer for input and output, as large as the larger of the two.
  std::vector<std::uint8_t> system(std::max(inputLength, outputLength) + 1, 0);
  if (inputLength) std::memcpy(system.data(), input, inputLength);
  PDEVICE_OBJECT top = topOfStack(record->pdo);
  PIRP irp = allocateHostIrp(top, IRP_MJ_DEVICE_CONTROL, file);
  if (irp == nullptr) {
    dereference(file);
    result.status = STATUS_INSUFFICIENT_RESOURCES;
    return result;
  }
  irp->AssociatedIrp.SystemBuffer = (inputLength || outputLength) ? system.data() : nullptr;
  auto& parameters = IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl;
  parameters.IoControlCode = code;
  parameters.InputBufferLength = inputLength;
  parameters.OutputBufferLength = outputLength;
  const auto done = runIrp(top, irp);
  IoFreeIrp(irp);
  result.status = done.status;
  result.information = done.information;
  // The driver's byte count is capped by the caller's length: 100 reported for a 64-byte output
  // gives 64 bytes of output, while result.information still says 100.
  if (NT_SUCCESS(done.status) && done.status != STATUS_PENDING) {
    // The system buffer becomes the output: no second buffer and no copy per request.
    system.resize(std::min<std::size_t>(done.information, outputLength));
    result.output = std::move(system);
  }
  dereference(file);
  return result;
}

IoResult readWrite(PFILE_OBJECT file, bool write, std::uint64_t userBuffer, ULONG length) {
  IoResult result{STATUS_SUCCESS, 0, {}};
  FileRecord* record = recordOf(file);
  if (record->handleClosed.load()) {
    result.status = STATUS_FILE_CLOSED;
    return result;
  }
  reference(file);
  PDEVICE_OBJECT top = topOfStack(record->pdo);
  PIRP irp = allocateHostIrp(top, write ? IRP_MJ_WRITE : IRP_MJ_READ, file);
  if (irp == nullptr) {
    dereference(file);
    result.status = STATUS_INSUFFICIENT_RESOURCES;
    return result;
  }
  // Unlike deviceControl, this passes the caller's address on as it is; no system buffer is made
  // and nothing is copied here.
  irp->UserBuffer = reinterpret_cast<PVOID>(userBuffer);
  // Serves writes too, since WDM keeps Length at the same place in the Read and Write parameters.
  IoGetNextIrpStackLocation(irp)->Parameters.Read.Length = length;
  const auto done = runIrp(top, irp);
  IoFreeIrp(irp);
  result.status = done.status;
  result.information = done.information;
  dereference(file);
  return result;
}

void FileObjectDeleter::operator()(PFILE_OBJECT file) const {
  if (file != nullptr) closeFileHandle(file);
}

}  // namespace standin::kernel
