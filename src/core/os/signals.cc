/*
 * Turns the interrupt signals into a flag that normal code can poll. on_signal() stores the number
 * in g_signal, then calls the handler it displaced, found in g_previous at the signal's index in
 * kSignals. The flag stays set until clear_interrupted(). NotedSignals swaps in handlers that
 * store the number and stop there.
 */
#include "core/os/signals.h"

#include <signal.h>

#include <csignal>

namespace tovel::os {
namespace {

// Written inside handlers and read outside them, hence the type. A later signal overwrites an
// earlier one.
volatile std::sig_atomic_t g_signal = 0;
bool g_installed = false;
constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

void on_signal(int sig, siginfo_t* info, void* context) {
  g_signal = sig;
  for (unsigned i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& prev = g_previous[i];
    // The flag tells which member of the handler union is valid. SIG_DFL and SIG_IGN are markers,
    // not functions, so they must not be called.
    if (prev.sa_flags & SA_SIGINFO) {
      if (prev.sa_sigaction != nullptr) prev.sa_sigaction(sig, info, context);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
               prev.sa_handler != nullptr) {
      prev.sa_handler(sig);
    }
  }
}

}  // namespace

void install_signal_handlers() {
  // A second pass would save on_signal as its own predecessor, and it would then call itself
  // without end.
  if (g_installed) return;
  g_installed = true;
  for (unsigned i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_previous[i]);
  }
  signal(SIGPIPE, SIG_IGN);
}

int interrupted() {
  return g_signal;
}
void clear_interrupted() {
  g_signal = 0;
}
std::span<const int> interrupt_signals() {
  return kSignals;
}

void testing::set_interrupted(int sig) {
  g_signal = sig;
}

namespace {
// There is one set of saved handlers, so only one NotedSignals may live at a time.
struct sigaction g_before_test[sizeof(kSignals) / sizeof(kSignals[0])];
void note_only(int sig) {
  g_signal = sig;
}
}  // namespace

testing::NotedSignals::NotedSignals() {
  for (unsigned i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction sa {};
    sa.sa_handler = note_only;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_before_test[i]);
  }
}

testing::NotedSignals::~NotedSignals() {
  for (unsigned i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    sigaction(kSignals[i], &g_before_test[i], nullptr);
  }
}

}  // namespace tovel::os
