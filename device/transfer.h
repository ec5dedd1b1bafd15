// Configuration download and upload over the link, free of any user interface.
//
// Download: GI (identity), GE (DSP firmware), then one GM per record of the read ranges
// (0-79, 122-127, 160-208); every other record becomes 0xFFFF without a request. The records go
// into a fresh set with its record sum; the caller's set and context are replaced only when the
// whole download succeeded and the model code is one the tool knows, so a failure never leaves a
// half-filled configuration behind.
//
// Upload: one SM per planned write (config/upload_plan.h: the first-installation date when the
// set has none, then the upload list). A refused write means the device's login has lapsed.
//
// Every exchange is the link helper's purge, send, receive; the caller maps a failure to its
// message with TransferOutcome::message(), disconnecting first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/record_set.h"
#include "config/upload_plan.h"
#include "link/connection.h"

namespace marvolen {

constexpr const char* kMsgIncompatibleDevice = "Connected UPS is incompatible type! Open new file...";
constexpr const char* kMsgDownloadConfirm = "Are you sure to download values from UPS?";
constexpr const char* kMsgUploadConfirm = "Are you sure to upload values to UPS?";
constexpr const char* kTitleDownloading = "Configuration records downloading";
constexpr const char* kTitleUploading = "Configuration records uploading";
constexpr const char* kLabelDownloading = "Please wait ...  configuration records downloading";
constexpr const char* kLabelUploading = "Please wait ...  configuration records uploading";
constexpr const char* kStatusDataFromUps = "Data from UPS";
constexpr const char* kStatusDataFromCps = "Data from CPS";

// Identity fields of a GI reply (68 bytes); digit positions that are not digits give 0.
void DecodeIdentityReply(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity);
// DSP firmware of a GE reply: the first 12 data characters, with characters 7 to 11 above '9'
// raised by 7 (nibble characters to letters A-F); "not availab." when the reply is not 28 bytes.
void DecodeDspFirmware(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity);
// Value of a one-word GM reply: bytes 7-10 as two bytes of two nibble characters each.
std::uint16_t RecordValueOfReply(const std::uint8_t* reply, std::size_t size);

enum class TransferStatus {
  Ok,
  ExchangeFailed,  // see `exchange`
  Incompatible,    // the model code of record 27 is not one the tool knows (download only)
  Cancelled,       // the progress callback asked to stop
  BackupFailed,    // the backup of the values an upload replaces could not be written: nothing sent
};

constexpr const char* kMsgBackupFailed =
    "Cannot save the previous values of the device; nothing was uploaded.";
// The second line after an upload that failed midway: the records written before the failure
// stay on the device.
constexpr const char* kMsgUploadPartial =
    "The device may now hold part of the new configuration; upload again or download to check.";

struct TransferOutcome {
  TransferStatus status = TransferStatus::Ok;
  ExchangeResult exchange = ExchangeResult::Ok;
  int record = -1;       // the record being read or written when it stopped, -1 for none
  std::size_t exchanges = 0;  // requests sent

  bool ok() const { return status == TransferStatus::Ok; }
  // The system's message for the outcome: "Communication error: 0/1/2",
  // "Login Timeout! Connect again.", the incompatible-device text, the backup failure; empty for
  // Ok and Cancelled.
  const char* message() const;
};

// Called after each record with the steps done and the total; returning false stops the
// transfer (a download then leaves the caller's set as it was).
using TransferProgress = std::function<bool(int done, int total)>;

// Downloads the whole configuration. On success `set` is replaced and the context gets the
// product kind, the model series, DownloadedFlag and DataSource "device".
TransferOutcome DownloadConfiguration(SerialPortParameter& link, ConfigRecordSet& set,
                                      ConfigContext& context, const TransferProgress& progress = {});

// Sends the planned writes (one SM each, in order); stops at the first failure, which means the
// device's login has lapsed when the device refused.
TransferOutcome WriteRecords(SerialPortParameter& link, const std::vector<RecordWrite>& writes,
                             const TransferProgress& progress = {});
// Plans the writes of an upload of `set` and sends them.
TransferOutcome UploadConfiguration(SerialPortParameter& link, const ConfigRecordSet& set,
                                    const UploadOptions& options, const TransferProgress& progress = {});

// Reads the listed records (one GM each, in order) into `set`; other records stay as they were.
// On a failure `set` holds the records read so far.
TransferOutcome ReadRecords(SerialPortParameter& link, const std::vector<int>& records,
                            ConfigRecordSet& set, const TransferProgress& progress = {});
// The identity (GI) and the DSP firmware (GE) into `identity`.
TransferOutcome ReadIdentity(SerialPortParameter& link, DeviceIdentity& identity);

}  // namespace marvolen
