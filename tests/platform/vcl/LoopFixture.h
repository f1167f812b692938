#pragma once
// A test with the message loop: the test's thread is the user-interface thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/vcl/Application.h"

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<vcl::TApplication>(); }
  void TearDown() override { app_.reset(); }
  // Every wait in these tests is for an event, bounded generously.
  bool Pump(const std::function<bool()>& pred) { return app_->PumpUntil(pred, 20000); }

  std::unique_ptr<vcl::TApplication> app_;
};
