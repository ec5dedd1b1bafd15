// Real adapters through hidapi's hidraw backend.
//
// hidraw hands out input reports without the report number when the device does not number
// its reports (both adapter types), so reads put the 0 back in front. hidapi does not promise
// that calls on one device may overlap, so every call on a device is made under its lock, and
// a read waits in short slices so that a send never waits long for the lock.
#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "hidlink/hid_backend.h"

namespace marvolen::hidlink {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadSliceMs = 20;
// hidraw keeps a fixed queue of 64 input reports per open file; it cannot be changed.
constexpr unsigned long kHidrawQueue = 64;

bool FindAttributes(const std::string& path, HidAttributes* out) {
  hid_device_info* all = hid_enumerate(0, 0);
  bool found = false;
  for (hid_device_info* d = all; d != nullptr; d = d->next) {
    if (d->path != nullptr && path == d->path) {
      out->vendorId = d->vendor_id;
      out->productId = d->product_id;
      out->versionNumber = d->release_number;
      found = true;
      break;
    }
  }
  hid_free_enumeration(all);
  return found;
}

class HidapiDevice : public HidDevice {
 public:
  HidapiDevice(hid_device* handle, std::string path) : handle_(handle), path_(std::move(path)) {
    writer_ = std::thread(&HidapiDevice::WriterLoop, this);
  }
  ~HidapiDevice() override {
    {
      std::lock_guard<std::mutex> lock(writeMutex_);
      stopWriter_ = true;
    }
    writeCv_.notify_all();
    // A write still running is bounded by the kernel's own USB time-out.
    writer_.join();
    hid_close(handle_);
  }

  // The attributes come from the system's device list, so a vanished adapter is noticed.
  bool ReadAttributes(HidAttributes* out) override { return FindAttributes(path_, out); }

  // hidraw writes block until the adapter takes the report; the write runs on the device's
  // writer thread so that the caller waits at most timeoutMs for it. A write that does not
  // finish in time is reported as timed out (and completes or fails on its own); the next
  // write waits for it first, within its own time limit.
  IoStatus WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs,
                       std::size_t* written) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(writeMutex_);
    if (!writeCv_.wait_until(lock, deadline, [this] { return !writeBusy_; })) return IoStatus::kTimedOut;
    pending_.assign(report, report + length);
    writeBusy_ = true;
    const std::uint64_t ticket = ++writeTicket_;
    writeCv_.notify_all();
    if (!writeCv_.wait_until(lock, deadline, [&] { return doneTicket_ == ticket; }))
      return IoStatus::kTimedOut;
    if (writeResult_ < 0) return IoStatus::kFailed;
    *written = static_cast<std::size_t>(writeResult_);
    return IoStatus::kCompleted;
  }

  IoStatus ReadReport(std::uint8_t* report, std::size_t length, int timeoutMs) override {
    if (length < 2) return IoStatus::kFailed;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // The wake is seen between two slices, so a close waits at most one slice.
      if (woken_.load()) return IoStatus::kTimedOut;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return IoStatus::kTimedOut;
      int slice = static_cast<int>(std::min<long long>(left, kReadSliceMs));
      int r;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        r = hid_read_timeout(handle_, report + 1, length - 1, slice);
      }
      if (r < 0) return IoStatus::kFailed;
      if (r > 0) {
        report[0] = 0;
        return IoStatus::kCompleted;
      }
    }
  }

  void Wake() override { woken_ = true; }

  bool GetFeature(std::uint8_t* report, std::size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    report[0] = 0;
    return hid_get_feature_report(handle_, report, length) >= 0;
  }

  bool SetFeature(const std::uint8_t* report, std::size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return hid_send_feature_report(handle_, report, length) >= 0;
  }

  bool GetNumInputBuffers(unsigned long* count) override {
    *count = kHidrawQueue;
    return true;
  }
  bool SetNumInputBuffers(unsigned long count) override { return count == kHidrawQueue; }

  // hidraw keeps its own fixed queue of input reports for every open file.
  bool InputBuffersFixed() const override { return true; }

 private:
  void WriterLoop() {
    std::unique_lock<std::mutex> lock(writeMutex_);
    for (;;) {
      writeCv_.wait(lock, [this] { return stopWriter_ || (writeBusy_ && doneTicket_ != writeTicket_); });
      if (stopWriter_) return;
      const std::vector<std::uint8_t> report = pending_;
      const std::uint64_t ticket = writeTicket_;
      lock.unlock();
      int r;
      {
        std::lock_guard<std::mutex> device(mutex_);
        r = hid_write(handle_, report.data(), report.size());
      }
      lock.lock();
      writeResult_ = r;
      doneTicket_ = ticket;
      writeBusy_ = false;
      writeCv_.notify_all();
    }
  }

  std::mutex mutex_;  // every hidapi call on the device
  std::atomic<bool> woken_{false};
  std::mutex writeMutex_;
  std::condition_variable writeCv_;
  std::vector<std::uint8_t> pending_;
  bool writeBusy_ = false;
  bool stopWriter_ = false;
  std::uint64_t writeTicket_ = 0;
  std::uint64_t doneTicket_ = 0;
  int writeResult_ = 0;
  std::thread writer_;
  hid_device* const handle_;
  const std::string path_;
};

class HidapiBackend : public HidBackend {
 public:
  bool Enumerate(std::vector<std::string>* paths, int* error) override {
    *error = 0;
    paths->clear();
    if (hid_init() != 0) {
      *error = -1;
      return false;
    }
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d != nullptr; d = d->next) {
      if (d->path != nullptr) paths->push_back(d->path);
    }
    hid_free_enumeration(all);
    return true;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    hid_device* h = hid_open_path(path.c_str());
    if (h == nullptr) return nullptr;
    return std::make_unique<HidapiDevice>(h, path);
  }
};

}  // namespace

std::unique_ptr<HidBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace marvolen::hidlink
