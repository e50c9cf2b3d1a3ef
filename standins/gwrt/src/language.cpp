// The user-interface language and short-string comparison.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "gwrt.h"
#include "library_singleton.h"

namespace {

// The length of a short string is stored in one byte.
constexpr std::size_t kMaxShortString = 255;

std::string startLanguage() {
  const char* configured = std::getenv("STANDIN_GWRT_LANGUAGE");
  // A variable that is set but empty counts as unset.
  return configured != nullptr && *configured != 0 ? std::string(configured) : std::string("English");
}

struct Language {
  std::mutex mutex;
  std::string name = startLanguage();
};

constinit gwrt::LibrarySingleton<Language> gLanguage;

Language& language() { return gLanguage.get(); }

__attribute__((destructor)) void releaseLanguageAtUnload() { gLanguage.release(); }

}  // namespace

// Writes a length byte and then the text without a terminator, so the buffer may need up to 256
// bytes.
void GetLangStr(PStr buffer) {
  if (buffer == nullptr) return;
  auto& current = language();
  const std::lock_guard lock(current.mutex);
  const std::size_t length = std::min(current.name.size(), kMaxShortString);
  buffer[0] = static_cast<std::uint8_t>(length);
  std::memcpy(buffer + 1, current.name.data(), length);
}

// Bytes decide first, then length: "Germa" and "German" agree over 5 bytes, and 5 < 6 gives -1.
// Null sorts before any string and equals another null.
std::int32_t PStrCmp(ConstPStr left, ConstPStr right) {
  if (left == nullptr || right == nullptr) return left == right ? 0 : (left == nullptr ? -1 : 1);
  const std::size_t common = std::min(left[0], right[0]);
  if (const int order = std::memcmp(left + 1, right + 1, common); order != 0) return order < 0 ? -1 : 1;
  return left[0] == right[0] ? 0 : (left[0] < right[0] ? -1 : 1);
}

void GWRTStandinSetLanguage(const char* name) {
  auto& current = language();
  // Null goes back to the start language. The new name is built before locking, so the lock covers
  // only the swap.
  std::string next = name == nullptr ? startLanguage() : std::string(name);
  if (next.size() > kMaxShortString) next.resize(kMaxShortString);
  const std::lock_guard lock(current.mutex);
  current.name = std::move(next);
}
