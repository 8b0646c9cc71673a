#include "options.h"

#include <fstream>
#include <sstream>

namespace collector {

namespace {

bool SplitListen(const std::string& text, Settings& s, std::string& error) {
  std::size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    error = "--listen takes HOST:PORT (a port from 0 to 65535): " + text;
    return false;
  }
  s.host = host;
  s.port = std::stoi(port);
  return true;
}

}  // namespace

const char* Usage() {
  return "Usage: quillet-collector [--listen HOST:PORT] [--db URL] [--token TEXT | --token-file PATH] [--keep-mac]\n"
         "\n"
         "Receives the statistics reports and form posts of Quillet installers, stores them and serves\n"
         "their dashboard.\n"
         "\n"
         "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8080; PORT alone keeps 127.0.0.1)\n"
         "  --db URL             sqlite:PATH (default sqlite:quillet-stats.db) or postgresql://USER@HOST:PORT/DB\n"
         "  --token TEXT         the token of the dashboard (/) and the exports (/export.csv, /forms.csv):\n"
         "                       Authorization: Bearer TEXT, or ?token=TEXT in a browser\n"
         "  --token-file PATH    the token is the file's first line\n"
         "  --keep-mac           store the record's MAC address (else only its machine id, uuid, is kept)\n"
         "  --help               this text\n"
         "\n"
         "Reports are accepted at any path; GET /healthz answers 200 once they are. SIGTERM stops it after\n"
         "every report it answered is committed.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--listen") {
      if (!value(v) || !SplitListen(v, o.settings, error)) return false;
    } else if (a == "--db") {
      if (!value(o.db)) return false;
    } else if (a == "--token") {
      if (!value(o.settings.token)) return false;
    } else if (a == "--token-file") {
      if (!value(v)) return false;
      std::ifstream file(v);
      if (!file || !std::getline(file, o.settings.token)) {
        error = "cannot read a token from " + v;
        return false;
      }
      if (!o.settings.token.empty() && o.settings.token.back() == '\r') o.settings.token.pop_back();
    } else if (a == "--keep-mac") {
      o.settings.keepMac = true;
    } else {
      error = "unknown argument " + a + " (see --help)";
      return false;
    }
  }
  if (o.settings.token.find_first_not_of(" \t") == std::string::npos && !o.settings.token.empty()) {
    error = "the token is blank";
    return false;
  }
  return true;
}

}  // namespace collector
