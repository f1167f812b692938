#pragma once
// The notices of a wave device as an engine's thread takes them, for the device tests.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/NoticeQueue.h"
#include "platform/media/WaveDevice.h"

namespace mediatest {

struct Notices {
  media::NoticeQueue<media::WaveNotice> q;
  media::WaveNoticeHandler Handler() {
    return [this](const media::WaveNotice& n) { q.Post(n); };
  }
  // The next notice, waiting at most 10 s of real time.
  media::WaveNotice Next() {
    for (int i = 0; i < 2000 && q.Size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (q.Size() == 0) {
      ADD_FAILURE() << "no notice came";
      return {};
    }
    return *q.Get();
  }
  // Nothing more comes within a short real time.
  bool Quiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return q.Size() == 0;
  }
};

}  // namespace mediatest
