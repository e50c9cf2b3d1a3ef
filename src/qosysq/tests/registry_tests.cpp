/*
 * Runs registry reads and subkey queries against keys written through the fixture. The free
 * functions leave a failure in a qoerr::Status, and the tests check its code together with members
 * of its JSON report; SysqWrapper throws the same report as an exception. A status that holds an
 * error turns the next call into a no-op, so one status can serve several calls and be checked at
 * the end, while a new scenario after a failure needs a fresh one.
 */
#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qosysq/qosysq.h"
#include "qosysq/sysq_wrapper.h"
#include "registry_fixture.h"

namespace {

using qosysqtest::member;
using qosysqtest::memberNames;

// Order counts here: the vector is compared with memberNames as a whole, so a missing, extra or
// moved member fails the test.
const std::vector<std::string> kReportShape = {"error_constant", "file",          "line",
                                               "component",      "internal_error", "qosysq_debug"};

TEST(ReadRegistryString, ReadsLongValuesThroughTheMoreDataLoop) {
    // The ASCII part alone is 1400 bytes, more than the first buffer holds, so the read has to ask
    // again with a larger one.
    std::u16string longText;
    for (int i = 0; i < 700; ++i) longText += static_cast<char16_t>(u'a' + i % 26);
    longText += u"\u00e9\U0001F50C";  // non-ASCII survives the round trip
    qosysqtest::setString(u"SOFTWARE\\QosysqTest", u"Long", longText);

    qoerr::Status status;
    std::u16string wide;
    qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"Long", 0, wide, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(wide, longText);

    std::string narrow;
    // The lower-case name finds the value stored as "Long", since registry value names ignore
    // case.
    qosysq::readRegistryString(std::string("SOFTWARE\\QosysqTest"), std::string("long"), 0, narrow, status);
    EXPECT_EQ(status.code, 0);
    // 700 ASCII letters take one byte each, U+00E9 takes two and U+1F50C takes four, so 706 in
    // all.
    ASSERT_EQ(narrow.size(), 700u + 2 + 4);
    EXPECT_EQ(narrow.substr(700), "\xC3\xA9\xF0\x9F\x94\x8C");
}

TEST(ReadRegistryString, TakesAnyValueTypeAsUtf16UpToItsTerminator) {
    // No terminator, odd byte count: the last unit is completed with a zero byte.
    qosysqtest::setValue(u"SOFTWARE\\QosysqTest", u"Odd", REG_BINARY, {'A', 0, 'B', 0, 'C'});
    // A terminator in the middle ends the text.
    qosysqtest::setValue(u"SOFTWARE\\QosysqTest", u"Embedded", REG_SZ, {'x', 0, 0, 0, 'y', 0});
    // Longer than the first buffer and odd.
    std::vector<std::uint8_t> longOdd(1025, 'z');
    // Zeroes the odd offsets only, which gives 512 whole units of 'z' and a lone 'z' at offset
    // 1024; completed with a zero byte, that one becomes unit 513.
    for (std::size_t i = 1; i < longOdd.size(); i += 2) longOdd[i] = 0;
    qosysqtest::setValue(u"SOFTWARE\\QosysqTest", u"LongOdd", REG_BINARY, longOdd);

    qoerr::Status status;
    std::u16string value;
    qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"Odd", 0, value, status);
    EXPECT_EQ(value, u"AB" + std::u16string(1, u'C'));
    qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"Embedded", 0, value, status);
    EXPECT_EQ(value, u"x");
    qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"LongOdd", 0, value, status);
    EXPECT_EQ(value, std::u16string(513, u'z'));
    EXPECT_EQ(status.code, 0);
}

TEST(ReadRegistryString, NativeOnlyValueIsNotFoundInThe32BitView) {
    qosysqtest::setString(u"SOFTWARE\\QosysqViews", u"Native", u"here");
    // The key must exist in the 32-bit view too; otherwise the open would fail and the report
    // would name RegOpenKeyEx instead of RegQueryValue.
    qosysqtest::createKey(u"SOFTWARE\\QosysqViews", KEY_WOW64_32KEY);

    qoerr::Status status;
    std::string value = "untouched";
    qosysq::readRegistryString(std::string("SOFTWARE\\QosysqViews"), std::string("Native"), KEY_WOW64_32KEY, value,
                               status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(memberNames(status), kReportShape);
    EXPECT_EQ(member(status, "error_constant"), "\"qoapalerr_resourceNotFound\"");
    EXPECT_EQ(member(status, "component"), "\"qozr9\"");
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"RegQueryValue failed\"}");
    const std::string internal = member(status, "internal_error");
    // rfind from position 0 is a starts-with test, so members after the code stay open. Win32 code
    // 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(internal.rfind("{\"api\":\"win32\",\"code\":2", 0), 0u) << internal;

    qoerr::Status nativeStatus;
    qosysq::readRegistryString(std::string("SOFTWARE\\QosysqViews"), std::string("Native"), 0, value, nativeStatus);
    EXPECT_EQ(nativeStatus.code, 0);
    EXPECT_EQ(value, "here");
}

// A missing key and a missing value share the code -52006; the desc text tells which call failed.
TEST(ReadRegistryString, MissingKeyReportsTheOpen) {
    qoerr::Status status;
    std::u16string value;
    qosysq::readRegistryString(u"SOFTWARE\\QosysqNoSuchKey", u"x", 0, value, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"RegOpenKeyEx failed\"}");
}

TEST(ReadRegistryString, LeavesAnEarlierErrorAloneAndReplacesAWarning) {
    // The value exists, so an unchanged "old" means that the read was skipped, not that it found
    // nothing.
    qosysqtest::setString(u"SOFTWARE\\QosysqTest", u"Plain", u"v");
    qoerr::Status failed;
    failed.setCodeIfMoreSevere(-1);
    std::u16string value = u"old";
    qosysq::readRegistryString(u"SOFTWARE\\QosysqTest", u"Plain", 0, value, failed);
    EXPECT_EQ(failed.code, -1);
    EXPECT_EQ(value, u"old");  // nothing was done

    qoerr::Status warned;
    warned.setCodeIfMoreSevere(5);
    qosysq::readRegistryString(u"SOFTWARE\\QosysqNoSuchKey", u"x", 0, value, warned);
    EXPECT_EQ(warned.code, -52006);
}

TEST(Subkeys, CountAndNamesAndTheIndexPastTheEnd) {
    qosysqtest::createKey(u"SOFTWARE\\QosysqTree\\Alpha");
    qosysqtest::createKey(u"SOFTWARE\\QosysqTree\\Beta");
    qoerr::Status status;
    const std::uint32_t count = qosysq::getSubkeyCount(std::string("SOFTWARE\\QosysqTree"), 0, status);
    ASSERT_EQ(count, 2u);
    std::vector<std::string> names(2);
    qosysq::getSubkeyName(std::string("SOFTWARE\\QosysqTree"), 0, 0, names[0], status);
    qosysq::getSubkeyName(std::string("SOFTWARE\\QosysqTree"), 0, 1, names[1], status);
    // The order in which the registry lists subkeys is not fixed, so the names are sorted before
    // the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(status.code, 0);

    std::u16string name;
    // With two subkeys the valid indices are 0 and 1, so count itself is the first index past the
    // end.
    qosysq::getSubkeyName(u"SOFTWARE\\QosysqTree", 0, count, name, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"RegEnumKey failed\"}");
    EXPECT_EQ(memberNames(status), kReportShape);

    qoerr::Status missing;
    // 0 is also the count of a key without subkeys; the status tells the two apart.
    EXPECT_EQ(qosysq::getSubkeyCount(u"SOFTWARE\\QosysqNoTree", 0, missing), 0u);
    EXPECT_EQ(member(missing, "qosysq_debug"), "{\"desc\":\"RegOpenKeyEx failed\"}");
}

TEST(SysqWrapper, ThrowsTheReportAndReturnsValues) {
    qosysqtest::setString(u"SOFTWARE\\Tarvek\\Common\\Installer", u"QOSHAREDDIR", u"C:\\Shared\\", KEY_WOW64_32KEY);
    // The getter trims both ends: the leading blanks, the two closing backslashes and the blank in
    // front of them all go. The plain read further down returns its value with the closing
    // backslash.
    qosysqtest::setString(u"SOFTWARE\\Tarvek\\Common\\Installer", u"QOSHAREDDIR64", u"  C:\\Shared64 \\\\",
                          0);
    qosysq::SysqWrapper sysq;
    EXPECT_EQ(sysq.getSharedDirectory(), "C:\\Shared");
    EXPECT_EQ(sysq.getSharedDirectory64(), "C:\\Shared64");
    EXPECT_EQ(sysq.readRegistryString(u"SOFTWARE\\Tarvek\\Common\\Installer", u"QOSHAREDDIR", KEY_WOW64_32KEY),
              u"C:\\Shared\\");
    try {
        sysq.readRegistryString(std::string("SOFTWARE\\QosysqNoSuchKey"), std::string("x"), KEY_WOW64_32KEY);
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
        EXPECT_EQ(member(e.status(), "qosysq_debug"), "{\"desc\":\"RegOpenKeyEx failed\"}");
    }
}

}  // namespace
