#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qoregitools/dispatcher_base.h"

namespace {

using qoregitools::DispatcherBase;
using qoregitools::Registration;

struct Named : Registration {
  using Registration::Registration;
};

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
  EXPECT_EQ(lookupCode(d, "Name_Ver1.0.1d0"), qoregitools::kVersionNewerWarning);
  EXPECT_EQ(lookupCode(d, "Name_Ver0.9.0f0"), qoregitools::kVersionTooOld);
  EXPECT_EQ(lookupCode(d, "Name"), qoregitools::kNoVersionRequested);
  EXPECT_EQ(lookupCode(d, "Name_Ver"), qoregitools::kNoVersionRequested);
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
  EXPECT_EQ(d.tryUnregister("A"), &first);
  lookupCode(d, "A", &found);
  EXPECT_EQ(found, &second);
  EXPECT_EQ(d.tryUnregister(nullptr), nullptr);
  EXPECT_EQ(d.tryUnregister("B"), nullptr);

  EXPECT_EQ(d.unregister("A", status), &second);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(d.unregister("A", status), nullptr);
  EXPECT_EQ(status.code, qoregitools::kNotRegistered);
  EXPECT_EQ(d.getCount(), 0u);
}

TEST(Dispatcher, NameContainingTheSuffixIsRemovableButNotFound) {
  Named object;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  d.registerObject("Odd_Ver", &object, status);
  EXPECT_EQ(lookupCode(d, "Odd_Ver"), qoregitools::kNotRegistered);
  EXPECT_EQ(d.tryUnregister("Odd_Ver"), &object);
}

TEST(Dispatcher, RefusesNullAndOverlongNamesWithoutRegistering) {
  Named object;
  DispatcherBase<Named> d;
  nQOAPALS100::tStatus nullName;
  d.registerObject(nullptr, &object, nullName);
  EXPECT_EQ(nullName.code, qoregitools::kNullNameOrBuffer);
  const std::string longest(63, 'x'), tooLong(64, 'x');
  nQOAPALS100::tStatus status;
  d.registerObject(tooLong.c_str(), &object, status);
  EXPECT_EQ(status.code, qoregitools::kInvalidParameter);
  EXPECT_EQ(d.getCount(), 0u);
  nQOAPALS100::tStatus ok;
  d.registerObject(longest.c_str(), &object, ok);
  EXPECT_EQ(ok.code, 0);
  char names[64];
  std::memset(names, 'Z', sizeof names);
  d.copyNames(names, ok);
  EXPECT_EQ(std::string(names), longest);  // terminated inside its entry
}

TEST(Dispatcher, NameListsAndJoinedNames) {
  Named a, b;
  nQOAPALS100::tStatus status;
  DispatcherBase<Named> d;
  char joined[8];
  EXPECT_EQ(d.getNamesLength(), 1u);
  d.joinNames(joined, sizeof joined, status);
  EXPECT_STREQ(joined, "");

  d.registerObject("A", &a, status);
  d.registerObject("B", &b, status);
  EXPECT_EQ(d.getNamesLength(), 4u);
  d.joinNames(joined, sizeof joined, status);
  EXPECT_STREQ(joined, "A\tB");
  EXPECT_EQ(status.code, 0);

  nQOAPALS100::tStatus small;
  d.joinNames(joined, 3, small);
  EXPECT_EQ(small.code, qoregitools::kBufferTooSmall);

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
  for (int i = 0; i < 20; ++i) d.registerObject(("n" + std::to_string(i)).c_str(), &objects[i], status);
  ASSERT_EQ(d.getCount(), 20u);
  for (int i = 0; i < 20; ++i) {
    Named* found = nullptr;
    lookupCode(d, ("n" + std::to_string(i)).c_str(), &found);
    EXPECT_EQ(found, &objects[i]);
  }
}

}  // namespace
