/*
 * Exercises the name registry through real registrations: versioned and unversioned lookups,
 * repeated names, growth, name lists and running out of memory. The objects are locals of each
 * test and the dispatcher holds bare pointers to them, so no test frees anything itself. Since the
 * registry's calls return at once on a status that already holds an error, tests take a new status
 * after an expected failure. The memory tests switch a file-wide flag that the replaced array
 * allocation reads.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qoapal/basic_string.h"
#include "qoregitools/dispatcher_base.h"

// Non-throwing array allocations fail while this is set: the registry and the platform string
// allocate through them only, so their out-of-memory paths can be reached.
namespace {
bool failNothrowArrays = false;
}  // namespace

// Replaces the non-throwing array form for the whole test program. Forwarding to the throwing form
// keeps the memory valid for the ordinary delete[], and the catch turns its exception into the
// null that callers test for.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowArrays) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Clears the flag in its destructor, so leaving the scope by any path restores normal allocation
// for the following tests.
struct FailingAllocations {
  FailingAllocations() { failNothrowArrays = true; }
  ~FailingAllocations() { failNothrowArrays = false; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

using qoregitools::DispatcherBase;
using qoregitools::Registration;

struct Named : Registration {
  using Registration::Registration;
};

// Looks up with a status of its own, so the returned code belongs to this lookup alone. It also
// checks that the object is null exactly when the code is negative; a positive warning must still
// deliver the object.
std::int32_t lookupCode(DispatcherBase<Named>& d, const char* name, Named** found = nullptr) {
  nQOAPALS100::tStatus status;
  Named* object = d.lookup(name, status);
  if (found) *found = object;
  if (status.code < 0) EXPECT_EQ(object, nullptr);
  else EXPECT_NE(object, nullptr);
  return status.code;
}

TEST(Dispatcher, LookupAppliesTheVersionSuffix) {
  nQOAPALS100::tStatus status;
  Named map("1.0.0d1", "1.0.0d1", status);
  Named window;
  DispatcherBase<Named> d;
  d.registerObject("Name", &map, status);
  d.registerObject("Window", &window, status);
  ASSERT_EQ(status.code, 0);

  Named* found = nullptr;
  EXPECT_EQ(lookupCode(d, "Name_Ver1.0.0d1", &found), 0);
  EXPECT_EQ(found, &map);
  // 1.0.1d0 packs to 0x01010000, above the registered 0x01000001, so the object is served with the
  // warning.
  EXPECT_EQ(lookupCode(d, "Name_Ver1.0.1d0"), qoregitools::kVersionNewerWarning);
  EXPECT_EQ(lookupCode(d, "Name_Ver0.9.0f0"), qoregitools::kVersionTooOld);
  EXPECT_EQ(lookupCode(d, "Name"), qoregitools::kNoVersionRequested);
  // The text after the suffix is empty and parses to the empty version, so this behaves like the
  // bare name.
  EXPECT_EQ(lookupCode(d, "Name_Ver"), qoregitools::kNoVersionRequested);
  // A dot is present, so a second dot is required; parsing fails before the registry is searched.
  EXPECT_EQ(lookupCode(d, "Name_Ver1.0"), qoregitools::kMalformedVersion);
  EXPECT_EQ(lookupCode(d, "Window"), 0);
  EXPECT_EQ(lookupCode(d, "Window_Ver1.0.0d1"), qoregitools::kVersionOfUnversioned);
  EXPECT_EQ(lookupCode(d, "window"), qoregitools::kNotRegistered);
  EXPECT_EQ(lookupCode(d, nullptr), qoregitools::kNullNameOrBuffer);
}

TEST(Dispatcher, RepeatedNamesAndUnregistering) {
  Named first, second;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  d.registerObject("A", &first, status);
  d.registerObject("A", &second, status);
  Named* found = nullptr;
  lookupCode(d, "A", &found);
  EXPECT_EQ(found, &first);
  // Removal moves the later entries down one place, which makes the second "A" the first match for
  // the next lookup.
  EXPECT_EQ(d.tryUnregister("A"), &first);
  lookupCode(d, "A", &found);
  EXPECT_EQ(found, &second);
  EXPECT_EQ(d.tryUnregister(nullptr), nullptr);
  EXPECT_EQ(d.tryUnregister("B"), nullptr);

  EXPECT_EQ(d.unregister("A", status), &second);
  EXPECT_EQ(status.code, 0);
  // The name is gone now, and unlike tryUnregister this call records the miss in the status.
  EXPECT_EQ(d.unregister("A", status), nullptr);
  EXPECT_EQ(status.code, qoregitools::kNotRegistered);
  EXPECT_EQ(d.getCount(), 0u);
}

TEST(Dispatcher, NameContainingTheSuffixIsRemovableButNotFound) {
  Named object;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  d.registerObject("Odd_Ver", &object, status);
  // Lookup cuts the name at "_Ver" and searches for "Odd", which matches no entry. Unregistering
  // compares the whole string and therefore still reaches the object.
  EXPECT_EQ(lookupCode(d, "Odd_Ver"), qoregitools::kNotRegistered);
  EXPECT_EQ(d.tryUnregister("Odd_Ver"), &object);
}

TEST(Dispatcher, RefusesNullAndOverlongNamesWithoutRegistering) {
  Named object;
  DispatcherBase<Named> d;
  nQOAPALS100::tStatus nullName;
  d.registerObject(nullptr, &object, nullName);
  EXPECT_EQ(nullName.code, qoregitools::kNullNameOrBuffer);
  // 63 characters and the terminating zero fill a 64-byte list entry exactly; 64 characters would
  // leave no room for the zero.
  const std::string longest(63, 'x'), tooLong(64, 'x');
  nQOAPALS100::tStatus status;
  d.registerObject(tooLong.c_str(), &object, status);
  EXPECT_EQ(status.code, qoregitools::kInvalidParameter);
  EXPECT_EQ(d.getCount(), 0u);
  nQOAPALS100::tStatus ok;
  d.registerObject(longest.c_str(), &object, ok);
  EXPECT_EQ(ok.code, 0);
  char names[64];
  // The filler is not zero, so a terminator that was not copied would show up in the comparison
  // below.
  std::memset(names, 'Z', sizeof names);
  d.copyNames(names, ok);
  EXPECT_EQ(std::string(names), longest);  // terminated inside its entry
}

TEST(Dispatcher, NameListsAndJoinedNames) {
  Named a, b;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  nQOAPAL000::tBasicString joined;
  // Old content shows that joining empties the text even when there are no names to append.
  joined.assign("stale");
  EXPECT_EQ(d.getNamesLength(), 1u);
  d.joinNames(joined, status);
  EXPECT_STREQ(joined.c_str(), "");
  EXPECT_EQ(joined.length(), 0u);

  d.registerObject("A", &a, status);
  d.registerObject("B", &b, status);
  // One for the terminator, one for each of the two names and one for the TAB between them.
  EXPECT_EQ(d.getNamesLength(), 4u);
  joined.assign("previous text");
  d.joinNames(joined, status);
  EXPECT_STREQ(joined.c_str(), "A\tB");
  EXPECT_EQ(joined.length(), d.getNamesLength() - 1);
  EXPECT_EQ(status.code, 0);

  char names[128];
  std::memset(names, 'Z', sizeof names);
  d.copyNames(names, status);
  EXPECT_STREQ(names, "A");
  EXPECT_STREQ(names + 64, "B");
  nQOAPALS100::tStatus nullBuffer;
  d.copyNames(nullptr, nullBuffer);
  EXPECT_EQ(nullBuffer.code, qoregitools::kNullNameOrBuffer);
}

TEST(Dispatcher, GrowsPastItsFirstCapacityKeepingOrder) {
  Named objects[20];
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  // The capacity goes 8, 12, 18, 27, so the entries are moved three times. Each name is a
  // temporary that dies at the end of its statement, so later lookups work only because the
  // registry keeps copies.
  for (int i = 0; i < 20; ++i) d.registerObject(("n" + std::to_string(i)).c_str(), &objects[i], status);
  ASSERT_EQ(d.getCount(), 20u);
  for (int i = 0; i < 20; ++i) {
    Named* found = nullptr;
    lookupCode(d, ("n" + std::to_string(i)).c_str(), &found);
    EXPECT_EQ(found, &objects[i]);
  }
}

TEST(Dispatcher, JoinedNamesPutTabsOnlyAfterANonEmptyStart) {
  Named objects[3];
  struct Case {
    std::vector<const char*> names;
    const char* joined;
  };
  // A TAB depends on the text being non-empty, not on the position of the name. For "A", "", "B"
  // the text grows from "A" to "A\t" to "A\t\tB"; leading empty names add nothing. The last case
  // shows that joining does not interpret a version suffix.
  const Case cases[] = {
      {{"", "B"}, "B"},
      {{"A", "", "B"}, "A\t\tB"},
      {{"", "", "C"}, "C"},
      {{"Map_Ver1", "x"}, "Map_Ver1\tx"},
  };
  for (const Case& c : cases) {
    nQOAPALS100::tStatus status;
    DispatcherBase<Named> d;
    for (std::size_t i = 0; i < c.names.size(); ++i) d.registerObject(c.names[i], &objects[i], status);
    nQOAPAL000::tBasicString joined;
    d.joinNames(joined, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(joined.c_str(), c.joined);
    // Both methods must apply the same TAB rule, because the length computed here is what
    // joinNames reserves.
    EXPECT_EQ(joined.length(), d.getNamesLength() - 1) << c.joined;
  }
}

TEST(Dispatcher, JoinNamesLeavesTheTextAloneAfterAnEarlierError) {
  Named a;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  d.registerObject("A", &a, status);
  nQOAPAL000::tBasicString joined;
  joined.assign("kept");
  nQOAPALS100::tStatus failed;
  // The error is set before the call, so joinNames must return before it clears the text and must
  // keep the recorded origin.
  failed.setCodeIfMoreSevere(qoregitools::kNotRegistered, "qozr9", "caller.cpp", 7);
  d.joinNames(joined, failed);
  EXPECT_STREQ(joined.c_str(), "kept");
  EXPECT_EQ(failed.code, qoregitools::kNotRegistered);
  EXPECT_STREQ(failed.file, "caller.cpp");
}

TEST(Dispatcher, JoinNamesReportsMemoryFullAndLeavesTheTextEmpty) {
  Named objects[2];
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  d.registerObject("First", &objects[0], status);
  d.registerObject("Second", &objects[1], status);
  ASSERT_EQ(status.code, 0);
  nQOAPAL000::tBasicString joined;
  joined.assign("old");
  {
    // Only the join runs without memory; the registrations before it and the retry after it
    // allocate normally.
    FailingAllocations failing;
    d.joinNames(joined, status);
  }
  EXPECT_EQ(status.code, qoregitools::kMemoryFull);
  EXPECT_STREQ(status.component, "qozr9");
  EXPECT_EQ(joined.length(), 0u);
  EXPECT_STREQ(joined.c_str(), "");

  nQOAPALS100::tStatus retry;
  // A new status is needed, since the failed one would make joinNames return without doing
  // anything.
  d.joinNames(joined, retry);
  EXPECT_EQ(retry.code, 0);
  EXPECT_STREQ(joined.c_str(), "First\tSecond");
}

TEST(Dispatcher, RegisterObjectWithoutMemoryRegistersNothing) {
  Named object;
  DispatcherBase<Named> d;
  nQOAPALS100::tStatus status;
  {
    // The copy of the name is the first allocation to fail, so the entry array is not grown and
    // the count stays zero.
    FailingAllocations failing;
    d.registerObject("A", &object, status);
  }
  EXPECT_EQ(status.code, qoregitools::kMemoryFull);
  EXPECT_EQ(d.getCount(), 0u);
  EXPECT_EQ(lookupCode(d, "A"), qoregitools::kNotRegistered);
}

}  // namespace
