/*
 * Shared helpers for the client tests. FakeTerminal hands out scripted answers to hidden prompts,
 * EnvOf turns a map into the environment lookup, and RunInProcess runs RunClient with captured
 * streams and returns the exit code and both texts.
 */
#pragma once
// Helpers of the client's tests: an injected terminal and runners for the
// client in this process and as its own program.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/client.h"
#include "protocol/catalogue.h"
#include "tests/support/scripted_peer.h"

namespace kolmara::cli::test {

using namespace std::chrono_literals;

// Answers a scripted list to the terminal prompts; counts what was asked.
class FakeTerminal : public ITerminal {
 public:
  // Answers are given out in order, one per ReadHidden call, and IsInteractive reports the flag,
  // which defaults to false.
  FakeTerminal(bool interactive = false, std::vector<std::string> answers = {})
      : m_interactive(interactive), m_answers(answers.begin(), answers.end()) {}
  bool IsInteractive() override { return m_interactive; }
  std::optional<std::string> ReadHidden(const std::string& prompt, std::chrono::milliseconds) override {
    prompts.push_back(prompt);
    // Once the answers run out, every further prompt gets nullopt; the time-out argument is
    // ignored.
    if (m_answers.empty()) return std::nullopt;
    std::string a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  // Every prompt text shown, in order, including those answered with nullopt; tests compare its
  // size with the number of answers expected.
  std::vector<std::string> prompts;

 private:
  bool m_interactive;
  std::deque<std::string> m_answers;
};

inline EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct RunResult {
  int rc = -1;
  std::string out;
  std::string err;
};

inline RunResult RunInProcess(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                              ITerminal* terminal = nullptr) {
  // Without a terminal, a non-interactive FakeTerminal with no answers is used, so no password can
  // be typed.
  FakeTerminal none;
  std::ostringstream out, err;
  ClientIo io{out, err, EnvOf(std::move(env)), terminal ? *terminal : none};
  RunResult r;
  r.rc = RunClient(args, io);
  r.out = out.str();
  r.err = err.str();
  return r;
}

using kolmara::test::ClosedLoopbackPort;
using kolmara::test::PeerFrame;
using kolmara::test::PeerReply;
using kolmara::test::ScriptedPeer;

}  // namespace kolmara::cli::test
