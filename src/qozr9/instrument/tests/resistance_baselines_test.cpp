#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "devicewindow/memory_window.h"
#include "qoerr/exception.h"
#include "qozr9/resistance_baselines_api.h"

namespace qozr9 {
namespace {

using Map = qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap;

using zr9test::codeOf;

constexpr std::int32_t kInvalidValue = static_cast<std::int32_t>(0xBFFA0010u);
constexpr std::int32_t kNullPointer = static_cast<std::int32_t>(0xBFFA0058u);
constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0xBFFA500Bu);

class Baselines : public ::testing::Test {
 protected:
  Baselines()
      : relays({"K0", "K1", "K2", "KX"}, {0, 5, 1023, 1024}),
        window(status),
        api(relays, window, status) {}

  std::vector<std::uint8_t> cache() {
    std::vector<std::uint8_t> bytes(Map::kSize);
    nQOAPALS100::tStatus readStatus;
    window.read(Map::kWindowOffset, Map::kSize, bytes.data(), readStatus);
    return bytes;
  }

  nQOAPALS100::tStatus status;
  sass::RelayIndexMap relays;
  devicewindow::SimulatedDeviceWindow window;
  ResistanceBaselinesAPI api;
};

TEST_F(Baselines, WrittenBaselinesReadBackIdenticalAndSurviveARefreshFromTheWindow) {
  const std::uint32_t contacts[3] = {0, 3, 2};
  const std::uint32_t counts[3] = {10, 20000, 7};
  const double ohms[3] = {0.125, 1.5, 65.535};
  api.writeResistanceBaselines("K0,K1,K2", contacts, 31.5f, counts, ohms);

  for (int pass = 0; pass < 2; ++pass) {
    float temperature = 0;
    std::uint32_t countsBack[3] = {};
    double ohmsBack[3] = {};
    api.readResistanceBaselines("K0,K1,K2", contacts, &temperature, countsBack, ohmsBack);
    EXPECT_EQ(temperature, 31.5f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(countsBack[i], counts[i]) << i;
      EXPECT_DOUBLE_EQ(ohmsBack[i], ohms[i]) << i;
    }
    api.storageMap().refresh(status);  // reload from what reached the module
    ASSERT_EQ(status.code, 0);
  }
  EXPECT_TRUE(api.storageMap().isChecksumValid(status));
  EXPECT_GT(api.storageMap().getTime(status).seconds, 3'000'000'000ll);  // after 1999
}

TEST_F(Baselines, ResistancesAreStoredInWholeMilliohms) {
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(1.2345), 1234);
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(0.0), 0);
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(65.535), 65535);

  const std::uint32_t contact = 1;
  const std::uint32_t count = 1;
  const double ohms = 1.2345;
  api.writeResistanceBaselines("K1", &contact, 20.0f, &count, &ohms);
  float temperature = 0;
  double back = 0;
  std::uint32_t countBack = 0;
  api.readResistanceBaselines("K1", &contact, &temperature, &countBack, &back);
  EXPECT_DOUBLE_EQ(back, 1.234);
}

struct RefusedWrite {
  const char* what;
  const char* list;
  std::uint32_t lastContact;
  double lastOhms;
  float temperature;
  std::int32_t expected;
};

class RefusedWrites : public Baselines, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWrites, LeaveTheWindowCacheAsItWas) {
  const RefusedWrite& c = GetParam();
  const auto before = cache();
  const std::uint32_t contacts[2] = {0, c.lastContact};
  const std::uint32_t counts[2] = {1, 2};
  const double ohms[2] = {1.0, c.lastOhms};
  const std::int32_t code = codeOf([&] { api.writeResistanceBaselines(c.list, contacts, c.temperature, counts, ohms); });
  EXPECT_EQ(code, c.expected) << c.what;
  EXPECT_EQ(cache(), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, RefusedWrites,
    ::testing::Values(RefusedWrite{"contact 4", "K0,K1", 4, 1.0, 20.0f, kInvalidValue},
                      RefusedWrite{"resistance not finite", "K0,K1", 0, INFINITY, 20.0f, kInvalidValue},
                      RefusedWrite{"hardware id without record", "K0,KX", 0, 1.0, 20.0f, -240015},
                      RefusedWrite{"unknown relay", "K0,K9", 0, 1.0, 20.0f, kUnknownName},
                      RefusedWrite{"temperature NaN before an empty list", "", 0, 1.0, NAN, kInvalidValue}),
    [](const ::testing::TestParamInfo<RefusedWrite>& param) { return "case" + std::to_string(param.index); });

TEST_F(Baselines, ARelayWithoutRecordFailsBeforeItsValueAndContactAreChecked) {
  // Hardware id 1024 has no record: its count access fails first, as the map would report it.
  const std::uint32_t badContact = 4;
  const std::uint32_t goodContact = 0;
  const std::uint32_t count = 1;
  const double ohms = 1.0;
  const double notFinite = NAN;
  float temperature = 0;
  std::uint32_t countOut = 0;
  double ohmsOut = 0;
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("KX", &badContact, 20.0f, &count, &ohms); }), -240015);
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("KX", &goodContact, 20.0f, &count, &notFinite); }), -240015);
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("KX", &badContact, &temperature, &countOut, &ohmsOut); }),
            -240015);
  // With a record, the value is converted before the contact is checked.
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &badContact, 20.0f, &count, &notFinite); }),
            kInvalidValue);
  const double tooLarge = 65.536;
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &badContact, 20.0f, &count, &tooLarge); }),
            kInvalidValue);
}

TEST_F(Baselines, AResistanceTheRecordCannotHoldIsRefusedAndNothingIsStored) {
  const std::uint32_t contacts[2] = {2, 2};
  const std::uint32_t counts[2] = {7, 8};
  const double stored[2] = {1.5, 2.5};
  api.writeResistanceBaselines("K0,K1", contacts, 20.0f, counts, stored);
  const std::vector<std::uint8_t> before = cache();
  // Negative, one milliohm above the largest value, far above it, and not a number at all.
  for (const double bad : {-5.0, -0.001, 65.536, 70.0, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    const double ohms[2] = {3.0, bad};  // the first relay's value is fine: it must not be stored either
    const zr9test::Raised report =
        zr9test::raised([&] { api.writeResistanceBaselines("K0,K1", contacts, 25.0f, counts, ohms); });
    EXPECT_EQ(report.code, kInvalidValue);
    EXPECT_TRUE(report.has("\"usage\":\"kUsageTypeInvalidValue\"")) << report.json;
    EXPECT_TRUE(report.has("\"value_type\":\"float\"")) << report.json;
    EXPECT_EQ(cache(), before);
  }
  float temperature = 0;
  std::uint32_t countsBack[2] = {};
  double ohmsBack[2] = {};
  api.readResistanceBaselines("K0,K1", contacts, &temperature, countsBack, ohmsBack);
  EXPECT_DOUBLE_EQ(ohmsBack[0], 1.5);
  EXPECT_DOUBLE_EQ(ohmsBack[1], 2.5);
  EXPECT_EQ(temperature, 20.0f);
}

TEST_F(Baselines, NullArraysAreNamedInOrder) {
  const std::uint32_t contact = 0;
  std::uint32_t count = 0;
  double ohms = 0;
  float temperature = 0;
  try {
    api.readResistanceBaselines("K0", &contact, nullptr, nullptr, &ohms);
    FAIL();
  } catch (const qoerr::Exception& e) {
    EXPECT_EQ(e.status().code, kNullPointer);
    EXPECT_NE(std::string(e.what()).find("temperatureInDegCelsius"), std::string::npos);
  }
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", nullptr, &temperature, &count, &ohms); }), kNullPointer);
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &contact, 1.0f, &count, nullptr); }), kNullPointer);
}

TEST_F(Baselines, ErasedOrDamagedFlashIsReportedNotReturned) {
  const std::uint32_t contact = 0;
  std::uint32_t count = 99;
  double ohms = 99;
  float temperature = 99;
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &contact, &temperature, &count, &ohms); }),
            static_cast<std::int32_t>(0xBFFA001Du));
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(ohms, 99.0);

  // A valid record written by a layout this library cannot read.
  const std::uint32_t countIn = 1;
  const double ohmsIn = 1.0;
  api.writeResistanceBaselines("K0", &contact, 1.0f, &countIn, &ohmsIn);
  api.storageMap().setOldestCompatibleStorageMapVersion(0x02000001, status);
  api.storageMap().flush(1, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &contact, &temperature, &count, &ohms); }),
            static_cast<std::int32_t>(0xBFFA001Du));
  EXPECT_EQ(count, 99u);

  const std::uint32_t badContact = 4;
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &badContact, &temperature, &count, &ohms); }),
            kInvalidValue);
}

}  // namespace
}  // namespace qozr9
