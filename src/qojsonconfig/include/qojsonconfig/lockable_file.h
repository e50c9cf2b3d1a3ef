// The configuration file held open for update, with its guards: an in-process critical section
// and an exclusive lock on the file itself against other processes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "qoafa/file_lock.h"
#include "qoapal/critical_section.h"

namespace qojsonconfig {

class LockableFile {
public:
    // Opens the file (openFile) and prepares its guards; nothing is locked yet. Throws
    // qoerr::Exception when a step fails, leaving no open stream and no critical section.
    explicit LockableFile(const char* utf8Path);
    ~LockableFile();
    LockableFile(const LockableFile&) = delete;
    LockableFile& operator=(const LockableFile&) = delete;

    std::FILE* stream() const noexcept { return file_; }
    const std::string& path() const noexcept { return path_; }

    // Enters the critical section, then takes the exclusive whole-file lock; both wait without
    // limit. A failing file lock leaves the section again and throws.
    void lock();
    // Releases both; a failure to release the file lock is ignored.
    void unlock() noexcept;

    // The whole file as bytes; -52012 "Failed to read file" on a read error.
    void readAll(std::string& text);
    // Replaces the whole content, crash-safe: the text is first written whole to the journal
    // beside the file and flushed to disk, then the file is rewritten in place with one write,
    // cut to its length and flushed, then the journal is removed. -52012 "Failed to write
    // file" or "Failed to flush file" for the step that fails before the file holds the whole
    // text; a journal that cannot be removed afterwards is no failure (it holds the same text,
    // and the next recovery finishes it). Call under lock().
    void writeAll(const std::string& text);
    // Finishes a write that a crash interrupted: a complete journal (it parses as JSON) is
    // written into the file, an incomplete one is dropped. Call under lock() before reading.
    void recoverJournal();
    // "<path>.journal"
    std::string journalPath() const { return path_ + ".journal"; }

    // Opens a UTF-8 path for binary update ("r+b", shared with everybody); when that fails,
    // up to six times creates the file if it is absent and opens again, 10 ms apart. Throws
    // qoerr::Exception -52006 ("Failed to open file", the path as kUsageTypeFilePath) after the
    // sixth failure. The flag is accepted for callers and does not change the open.
    static std::FILE* openFile(const char* utf8Path, bool reserved);

private:
    void writeInPlace(const std::string& text);

    std::string path_;
    std::FILE* file_ = nullptr;
    nQOAPAL000::tCriticalSectionHolder section_{};
    std::unique_ptr<qoafa::FileLock> lock_;
};

namespace testing {
// Makes the next construction see its critical section refused (as when memory runs out).
void failNextSectionCreation() noexcept;
}  // namespace testing

}  // namespace qojsonconfig
