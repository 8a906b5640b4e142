/*
 * Keeps two flags that a signal handler may write; either makes stop_requested() true, but
 * request_leave() alone leaves stop_signal() at 0.
 */
#include "host/system/stop.h"

#include <csignal>

namespace host {
namespace {
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_leave = 0;
}  // namespace

void request_stop(int signal_number) { g_stop_signal = signal_number; }
bool stop_requested() { return g_stop_signal != 0 || g_leave != 0; }
void request_leave() { g_leave = 1; }
bool leave_requested() { return g_leave != 0; }
int stop_signal() { return static_cast<int>(g_stop_signal); }

}  // namespace host
