/*
 * Checks resistance measurement and temperature reading against a FakeBoard that hands out queued
 * raw values and notes what it was asked. A calibration takes two values from the queue and a
 * measurement takes the next one, so the order of a queue is the script of its test. Expected
 * failures are compared by numeric code through codeOf.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <cmath>
#include <limits>

#include "atat/attribute.h"
#include "fake_board.h"
#include "qoerr/exception.h"
#include "qozr9/resistance_measurements_api.h"
#include "qozr9/temperature_getter.h"

namespace qozr9 {
namespace {

using zr9test::codeOf;

TEST(ResistanceMeasurements, MeasureBeforeCalibrationFailsEvenWithANullResult) {
  test::FakeBoard board;
  ResistanceMeasurementsAPI api(board);
  // The missing calibration outranks the null pointer; once calibrated, the same argument gives
  // 0xBFFA0058 instead.
  EXPECT_EQ(codeOf([&] { api.measure(nullptr); }), static_cast<std::int32_t>(0xBFFA5046u));
  double ohms = 0;
  EXPECT_EQ(codeOf([&] { api.measure(&ohms); }), static_cast<std::int32_t>(0xBFFA5046u));
}

TEST(ResistanceMeasurements, CalibratedScaleTurnsRawCountsIntoOhms) {
  test::FakeBoard board;
  board.readings = {1000, 0, 200, 4095};
  ResistanceMeasurementsAPI api(board);
  // The result is the first reading minus the second, 1000 - 0 = 1000, read with selectors 1 and 2
  // in that order.
  EXPECT_EQ(api.initialize(), 1000u);
  EXPECT_EQ(board.selectors, (std::deque<std::uint32_t>{1, 2}));
  EXPECT_DOUBLE_EQ(api.scale(), 0.0053126);
  double ohms = 0;
  EXPECT_EQ(api.measure(&ohms), 200u);
  // 200 counts * 0.0053126 = 1.06252.
  EXPECT_NEAR(ohms, 1.06252, 1e-12);
  EXPECT_EQ(api.measure(&ohms), 4095u);
  // Raw 4095 reads as infinity even with a finite scale; it is not multiplied out to about 21.75.
  EXPECT_EQ(ohms, std::numeric_limits<double>::infinity());
  EXPECT_EQ(codeOf([&] { api.measure(nullptr); }), static_cast<std::int32_t>(0xBFFA0058u));
}

TEST(ResistanceMeasurements, EqualCalibrationReadingsGiveAnInfiniteScaleAndInfiniteMeasurements) {
  test::FakeBoard board;
  // Raw 0 after an infinite scale must still read infinity, never NaN.
  board.readings = {4095, 4095, 0, 200, 4095};
  ResistanceMeasurementsAPI api(board);
  EXPECT_EQ(api.initialize(), 0u);
  EXPECT_EQ(api.scale(), std::numeric_limits<double>::infinity());
  for (const std::uint32_t raw : {0u, 200u, 4095u}) {
    double ohms = 0;
    EXPECT_EQ(api.measure(&ohms), raw);
    EXPECT_EQ(ohms, std::numeric_limits<double>::infinity()) << raw;
  }
}

TEST(ResistanceMeasurements, ARisingCalibrationIsRefusedAndKeepsThePreviousScale) {
  test::FakeBoard board;
  // Used up in pairs, one per initialize: 1000,0 is accepted, 10,20 is refused, 4095,4095 gives
  // the infinite scale and 20,4095 is refused again.
  board.readings = {1000, 0, 10, 20, 4095, 4095, 20, 4095};
  ResistanceMeasurementsAPI api(board);
  api.initialize();
  // A rising pair would wrap into a scale that reports negative or absurd resistances.
  EXPECT_EQ(codeOf([&] { api.initialize(); }), static_cast<std::int32_t>(0xBFFA5046u));
  EXPECT_DOUBLE_EQ(api.scale(), 0.0053126);
  // Also after an infinite scale: the refusal leaves infinity in place.
  api.initialize();
  EXPECT_EQ(codeOf([&] { api.initialize(); }), static_cast<std::int32_t>(0xBFFA5046u));
  EXPECT_EQ(api.scale(), std::numeric_limits<double>::infinity());
}

TEST(ResistanceMeasurements, RequestFailuresAreThrownWithTheirCode) {
  test::FakeBoard board;
  board.failCode = -52002;
  ResistanceMeasurementsAPI api(board);
  EXPECT_EQ(codeOf([&] { api.initialize(); }), -52002);
  EXPECT_EQ(api.scale(), 0.0);
}

TEST(Temperature, RawCountsAreSixteenthsOfADegree) {
  test::FakeBoard board;
  board.rawTemperature = 6400;
  // 6400 counts read as 25.0, so one degree is 256 raw counts.
  EXPECT_EQ(TemperatureGetter::readCelsius(board), 25.0);
  board.rawTemperature = 0;
  EXPECT_EQ(TemperatureGetter::readCelsius(board), 0.0);
}

TEST(Temperature, EveryAttributeReadAsksTheSensorAndAFailedReadKeepsTheLastValue) {
  test::FakeBoard board;
  TemperatureGetter getter(board);
  atat::Attribute<double> attribute(1150019, "", false, 25.0, nullptr, &getter, nullptr);
  board.rawTemperature = 6464;
  // 6464 / 256 = 25.25, which replaces the 25.0 the attribute was built with.
  EXPECT_EQ(attribute.getValue(), 25.25);
  EXPECT_EQ(attribute.getValue(), 25.25);
  EXPECT_EQ(board.temperatureReads, 2);
  board.failCode = -52010;
  EXPECT_EQ(codeOf([&] { attribute.getValue(); }), -52010);
  EXPECT_EQ(attribute.getCoercedValue(), 25.25);
}

}  // namespace
}  // namespace qozr9
