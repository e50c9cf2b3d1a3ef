// The temperature sensor's map over a recording I2C register port.
#include <gtest/gtest.h>

#include <vector>

#include "atut/armgen/TMP101RegMap.h"

namespace {

using atut::TMP101RegMap;

// The defaulted equality compares kind, pointer and value, so a whole recorded sequence can be
// checked against an expected vector, with order and count included.
struct Transfer {
  char kind;  // 'w' 8-bit write, 'r' 16-bit read
  uint8_t pointer;
  uint8_t value;
  bool operator==(const Transfer&) const = default;
};

// Each call is logged before failing is looked at, so a failed transfer still appears in
// transfers.
class RecordingI2CPort final : public armgen::I2CRegisterPort {
 public:
  void writeRegister8(uint8_t pointer, uint8_t value, armgen::Status& status) noexcept override {
    transfers.push_back({'w', pointer, value});
    if (failing) status.setCodeIfMoreSevere(-52007, "qozr9_driver", "i2c", 1);
  }
  void readRegister16(uint8_t pointer, uint8_t (&bytes)[2], armgen::Status& status) noexcept override {
    transfers.push_back({'r', pointer, 0});
    // The answer is delivered even on a failing read, so a map that stored bytes without looking
    // at the status would be caught.
    bytes[0] = answer[0];
    bytes[1] = answer[1];
    if (failing) status.setCodeIfMoreSevere(-52007, "qozr9_driver", "i2c", 1);
  }
  std::vector<Transfer> transfers;
  uint8_t answer[2] = {0, 0};
  bool failing = false;
};

class Tmp101 : public ::testing::Test {
 protected:
  // The port is declared before the map because the map is constructed from it.
  RecordingI2CPort port;
  TMP101RegMap map{port};
};

TEST_F(Tmp101, TemperatureIsReadMostSignificantByteFirst) {
  port.answer[0] = 0x19;
  port.answer[1] = 0x00;
  armgen::Status s;
  uint64_t value = 0;
  map.read(0xC0000000, &value, &s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(value, 0x1900u);
  EXPECT_EQ(map.temperatureRegister().value, 0x1900u);
  EXPECT_EQ(port.transfers, (std::vector<Transfer>{{'r', 0, 0}}));
  port.answer[0] = 0x01;
  port.answer[1] = 0x80;
  EXPECT_EQ(TMP101RegMap::TemperatureRegister::readValue(map.temperatureRegister(), s), 0x0180u);
}

TEST_F(Tmp101, ConfigurationRegisterIsWriteOnly) {
  armgen::Status s;
  // Starting at 7 shows that the refused read itself sets the result to 0.
  uint64_t value = 7;
  map.read(0x80000001, &value, &s);
  EXPECT_EQ(s.code, -52005);
  EXPECT_EQ(value, 0u);
  EXPECT_STREQ(s.file, "atut/armgen/TMP101RegMap");
  armgen::Status r;
  map.refresh(0x28000001, &r);
  EXPECT_EQ(r.code, -52005);
  armgen::Status w;
  map.write(0x40000000, 1, 1, &w);
  EXPECT_EQ(w.code, -52005);
  EXPECT_TRUE(port.transfers.empty());
}

TEST_F(Tmp101, ConfigurationWritesAByte) {
  armgen::Status s;
  // The value 5 counts as plain true: it sets the single bit 0x20 instead of being shifted in as
  // 101 binary.
  map.setShadow(0x28000001, 5, &s);
  EXPECT_EQ(map.configurationRegister().value, 0x20);
  EXPECT_EQ(map.configurationRegister().dirty, 1);
  // The flag is cleared by hand so that only the repeated setShadow could raise it again.
  map.configurationRegister().dirty = 0;
  map.setShadow(0x28000001, 5, &s);
  EXPECT_EQ(map.configurationRegister().dirty, 0) << "an unchanged bit leaves the flag";
  // The write keeps the low byte, 0x60 of 0x160, and sends it. That leaves nothing for the flush
  // with 0, while the flush with 1 sends the clean value again, hence two transfers.
  map.write(0x80000001, 0x160, 0, &s);
  map.flush(0x80000001, 0, &s);
  map.flush(0x80000001, 1, &s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(port.transfers, (std::vector<Transfer>{{'w', 1, 0x60}, {'w', 1, 0x60}}));
}

TEST_F(Tmp101, DescribeFieldsAndBulkOperations) {
  uint32_t classes[64];
  uint64_t masks[64];
  // The count is the capacity on entry. Four is too few for the eight one-bit fields, and the
  // refusal leaves it at 4, whereas an unknown register sets it to 0.
  uint32_t count = 4;
  armgen::Status s;
  map.describeFields(0x80000001, &count, classes, masks, &s);
  EXPECT_EQ(s.code, -52019);
  EXPECT_EQ(count, 4u);
  armgen::Status ok;
  count = 64;
  map.describeFields(0x80000001, &count, classes, masks, &ok);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(masks[7], 0x80u);
  count = 64;
  map.describeFields(0x40000000, &count, classes, masks, &ok);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(classes[0], 2u);
  EXPECT_EQ(masks[0], 0xFFFFu);
  armgen::Status unknown;
  map.describeFields(0x80000002, &count, classes, masks, &unknown);
  EXPECT_EQ(unknown.code, -52002);
  EXPECT_EQ(count, 0u);
  // Nothing is dirty here, yet the argument 1 makes the configuration byte go out; refreshAll then
  // reads just the temperature.
  map.flushAll(1, &ok);
  map.refreshAll(&ok);
  EXPECT_EQ(port.transfers, (std::vector<Transfer>{{'w', 1, 0}, {'r', 0, 0}}));
  EXPECT_STREQ(map.getVersion(), "6.1.0f0");
  EXPECT_STREQ(map.getOldestCompatibleVersion(), "6.1.0f0");
}

TEST_F(Tmp101, FailedTransfersKeepShadowAndDirtyFlag) {
  armgen::Status s;
  uint64_t value = 0;
  port.answer[0] = 0x19;
  map.read(0xC0000000, &value, &s);
  port.failing = true;
  // Had the failed read been stored, the value would be 0x7F00 instead of 0x1900.
  port.answer[0] = 0x7F;
  armgen::Status failed;
  map.read(0x40000000, &value, &failed);
  EXPECT_EQ(failed.code, -52007);
  EXPECT_EQ(value, 0x1900u) << "the previous shadow";
  armgen::Status w;
  map.write(0x08000001, 1, 0, &w);
  EXPECT_EQ(w.code, -52007);
  // The shadow takes the new bit although the write failed, and the dirty flag marks it as still
  // unsent.
  EXPECT_EQ(map.configurationRegister().value, 0x10);
  EXPECT_EQ(map.configurationRegister().dirty, 1);
}

}  // namespace
