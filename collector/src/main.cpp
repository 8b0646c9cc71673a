#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "options.h"
#include "server.h"
#include "store.h"

int main(int argc, char** argv) {
  collector::Options options;
  std::string error;
  if (!collector::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "quillet-collector: " << error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << collector::Usage();
    return 0;
  }
  // Blocked before any thread starts, so only the waiting thread below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<collector::Store> store = collector::OpenStore(options.db, error);
  if (!store) {
    std::cerr << "quillet-collector: " << error << "\n";
    return 1;
  }
  collector::Collector server(options.settings, *store);
  if (!server.Bind(error)) {
    std::cerr << "quillet-collector: " << error << "\n";
    return 1;
  }
  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cerr << "quillet-collector: stopping (signal " << signal << ")" << std::endl;
    server.Stop();
  });
  std::string db = options.db.rfind("sqlite:", 0) == 0 ? options.db : "postgresql";
  std::cerr << "quillet-collector: listening on " << options.settings.host << ":" << server.port() << ", storing in "
            << db << (options.settings.token.empty() ? ", no token: dashboard and export refused" : "") << std::endl;
  server.Serve();
  std::cerr << "quillet-collector: stopped, every answered report is committed" << std::endl;
  // The waiting thread is still in sigwait when the server stopped for another reason.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
