/*
 * Keeps the process's broadcast receivers in registration order, each under an increasing id.
 * BroadcastSystemMessage copies the list under the lock and calls each receiver outside it. A
 * receiver may therefore add or remove receivers, or broadcast again, without deadlocking on
 * g_mutex.
 */
#include "platform/win32/messages.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Entry {
  int id;
  // Shared ownership lets the snapshot keep a receiver's callable alive while it runs, even if it
  // removes itself.
  std::shared_ptr<win32::BroadcastReceiver> receiver;
};

std::mutex g_mutex;
std::vector<Entry> g_receivers;
int g_nextId = 1;

}  // namespace

namespace win32 {

int AddBroadcastReceiver(BroadcastReceiver receiver) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int id = g_nextId++;
  g_receivers.push_back({id, std::make_shared<BroadcastReceiver>(std::move(receiver))});
  return id;
}

void RemoveBroadcastReceiver(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_receivers, [id](const Entry& e) { return e.id == id; });
}

void BroadcastSystemMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<Entry> receivers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The snapshot fixes who can be called; receivers added after this point are not in it.
    receivers = g_receivers;
  }
  for (const auto& entry : receivers) {
    {
      // A receiver removed by an earlier one (a window closed by the message) is skipped.
      std::lock_guard<std::mutex> lock(g_mutex);
      const bool present =
          std::any_of(g_receivers.begin(), g_receivers.end(), [&](const Entry& e) { return e.id == entry.id; });
      if (!present) continue;
    }
    (*entry.receiver)(message, wParam, lParam);
  }
}

}  // namespace win32
