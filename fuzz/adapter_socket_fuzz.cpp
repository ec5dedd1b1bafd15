// Both ends of the simulated USB adapter's socket.
//
// The simulator's end takes any message from the host. The host end (libhidlink's simulated
// backend) takes a hello and then any messages from the endpoint: input reports, feature
// answers, junk of any length; it never reads past a message or writes past a report.
//
// Input: one byte choosing the end, then messages, each a length byte and that many bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hidlink/adapter_types.h"
#include "hidlink/hid_backend.h"
#include "sim/hid_endpoint.h"

namespace {

std::vector<std::vector<std::uint8_t>> Messages(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t i = 0;
  while (i < size && out.size() < 200) {
    const std::size_t n = data[i++] % 80;
    const std::size_t take = n < size - i ? n : size - i;
    out.emplace_back(data + i, data + i + take);
    i += take;
  }
  return out;
}

void EndpointEnd(const std::vector<std::vector<std::uint8_t>>& messages, bool typeB) {
  using namespace marvolen;
  HidAdapterEndpoint endpoint("", typeB ? HidAdapterKind::B : HidAdapterKind::A);
  for (const auto& m : messages)
    if (!m.empty()) endpoint.HandleMessage(m.data(), m.size());
  (void)endpoint.SerialParameters();
  (void)endpoint.FeatureReport();
}

void HostEnd(const std::vector<std::vector<std::uint8_t>>& messages) {
  using namespace marvolen::hidlink;
  if (messages.empty()) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // Everything the endpoint says is queued, then it hangs up: every wait ends at once.
  for (std::size_t i = 1; i < messages.size(); ++i)
    (void)::send(fds[1], messages[i].data(), messages[i].size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fds[1]);
  std::unique_ptr<HidDevice> device =
      OpenSimDeviceOnSocket(fds[0], messages[0].data(), messages[0].size());
  if (!device) return;
  HidAttributes attributes;
  (void)device->ReadAttributes(&attributes);
  std::uint8_t report[kMaxReportLength + 64];
  (void)device->GetFeature(report, kMaxReportLength);
  for (int i = 0; i < 256; ++i)
    if (device->ReadReport(report, kMaxReportLength, 0) != IoStatus::kCompleted) break;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto messages = Messages(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: EndpointEnd(messages, false); break;
    case 1: EndpointEnd(messages, true); break;
    default: HostEnd(messages); break;
  }
  return 0;
}
