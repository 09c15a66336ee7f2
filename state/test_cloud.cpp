/*
 * Shows the player's cloud save as text and stores the current save record there through SecFun.
 * Read and Write each catch std::exception and pass it to ShowError, which appends it to text2. A
 * read is answered later in a callback, which appends the decoded bytes to text1 only on success
 * with data.
 */
#include "state/test_cloud.h"

#include <exception>
#include <string>

#include "platform/runtime.h"
#include "platform/ui.h"
#include "protocol/text_utf.h"
#include "state/gpgs_manager.h"
#include "state/sec_fun.h"

namespace twang {

void test_cloud::ShowError(const char* what, const std::exception& e) {
  if (!text2) return;
  std::string& t = text2->text;
  t += '\n';
  t += what;
  t += ": ";
  t += e.what();
  t += '\n';
  t += e.what();
}

void test_cloud::Read() {
  try {
    Runtime& rt = Rt();
    if (!GPGSManager::IsAuthenticated(rt)) return;
    // The callback captures this weak_ptr and the bare text pointer rather than this, so an answer
    // that comes after the script is destroyed stops at expired() before the pointer is used.
    std::weak_ptr<bool> alive = alive_;
    UiText* out = text1;
    GPGSManager::ReadSaveData(rt, GPGSManager::DEFAULT_SAVE_NAME,
                              [alive, out](SavedGameStatus status, std::vector<uint8_t> data) {
                                if (alive.expired() || !out) return;
                                if (status != SavedGameStatus::Success || data.empty()) return;
                                const std::string_view bytes(
                                    reinterpret_cast<const char*>(data.data()), data.size());
                                out->text += '\n';
                                out->text += protocol::Utf16ToUtf8(protocol::Utf8ToUtf16(bytes));
                              });
  } catch (const std::exception& e) {
    ShowError("read", e);
  }
}

void test_cloud::Write() {
  try {
    // The record the game itself would save: the cloud copy stays a save record.
    SecFun::saveCloud(Rt());
  } catch (const std::exception& e) {
    ShowError("write", e);
  }
}

}  // namespace twang
