// A test with a mosquitto broker of its own (Linux) and the driver opened with the default
// settings; the station names that broker.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"
#include "mosquitto_broker.h"
#include "mqtt_driver/udrv.h"
#include "wide_text.h"

namespace testsupport {

class DriverWithBrokerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(broker_.IsRunning()) << broker_.StartError();
        ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
        station_ = W(broker_.Station());
    }
    void TearDown() override { UDrvClose(); }

    MosquittoBroker broker_;
    std::u16string station_;
};

}  // namespace testsupport
