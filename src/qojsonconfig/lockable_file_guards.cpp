// Construction of the configuration file with its guards.
#include <atomic>

#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "snipbin/scoped_holders.h"

namespace qojsonconfig {
namespace {

std::atomic<bool> refuseNextSection{false};

}  // namespace

namespace testing {
void failNextSectionCreation() noexcept { refuseNextSection.store(true); }
}  // namespace testing

// The destructor does not run when a constructor throws, so local holders own the stream and the
// section until the steps that can fail are done.
LockableFile::LockableFile(const char* utf8Path) : path_(utf8Path == nullptr ? "" : utf8Path) {
    Snipbin::ScopedFile file(openFile(utf8Path, false));
    nQOAPALS100::tStatus platform{};
    // exchange clears the flag, so one request refuses one construction.
    if (refuseNextSection.exchange(false)) {
        platform.setCodeIfMoreSevere(nQOAPALS100::tStatus::kMemoryFull, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
    }
    nQOAPAL000::createCriticalSection(section_, platform);
    // Set up before the status check, so that the throw below unwinds through this holder.
    Snipbin::ScopedCriticalSection section(section_);
    if (platform.code < 0) {
        qoerr::Status status;
        qoerr::Status::mergeFromApal(platform, status);
        qoerr::Status::throwIfError(status);
    }
    lock_ = std::make_unique<qoafa::FileLock>(file.get());
    section.release();
    file_ = file.release();
}

LockableFile::~LockableFile() {
    // The file lock was built on the stream, so it goes before fclose.
    lock_.reset();
    nQOAPAL000::destroyCriticalSection(section_);
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

}  // namespace qojsonconfig
