// SPDX-License-Identifier: GPL-2.0-or-later
// The spooler over a private cupsd: ports and printers from queues and device URIs, holding and
// releasing queues, jobs, rights and change notifications.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/FileHandle.h"
#include "platform/linux/CupsSpooler.h"
#include "platform/linux/CupsWake.h"
#include "tests/TestPaths.h"
#include "tests/support/Command.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/Watchdog.h"

namespace tessaro {
namespace {

using testing::Eventually;
using testing::PrivateCups;

// Waits out the changes under way: true once a wait of `quiet` passes without one. A queue that
// reports a change again and again never settles, however slow the machine.
bool Settles(PrintQueue& queue, std::atomic<bool>& stop,
             std::chrono::milliseconds quiet = std::chrono::milliseconds(400)) {
  for (int wait = 0; wait < 50; ++wait) {
    const ChangeWait result = queue.WaitForChange(quiet, stop);
    if (result == ChangeWait::TimedOut) return true;
    if (result != ChangeWait::Changed) return false;
  }
  return false;
}

struct PortCase {
  const char* label;
  const char* uri;
  const char* name;
  const char* description;
};

TEST(PortOfDeviceUri, NamesAndDescribesEachScheme) {
  const PortCase cases[] = {
      {"a file is the one FILE: port", "file:///tmp/out.prn", "FILE:", "Local Port"},
      {"the first parallel port", "parallel:/dev/lp0", "LPT1:", "Local Port"},
      {"the third parallel port", "parallel:/dev/lp2", "LPT3:", "Local Port"},
      {"a serial port with its speed", "serial:/dev/ttyS1?baud=9600", "COM2:", "Local Port"},
      {"raw TCP", "socket://127.0.0.1:9100", "socket://127.0.0.1:9100", "Standard TCP/IP Port"},
      {"LPD", "lpd://host/queue", "lpd://host/queue", "Standard TCP/IP Port"},
      {"SMB without its password", "smb://user:secret@host/share", "smb://host/share",
       "LAN Manager Printer Port"},
      {"IPP", "ipp://printers.example.com/ipp/print", "ipp://printers.example.com/ipp/print",
       "Internet Port"},
      {"a device server's printer", "tessaro://02-00-00-00-00-02/04B8/0005?serial=COM1",
       "tessaro://02-00-00-00-00-02/04B8/0005?serial=COM1", "Virtual printer port for USB"},
      {"an unknown scheme", "hp:/usb/x", "hp:/usb/x", ""},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto port = PortOfDeviceUri(c.uri);
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->name, c.name);
    EXPECT_EQ(port->description, c.description);
  }
  EXPECT_FALSE(PortOfDeviceUri("").has_value());
  EXPECT_FALSE(PortOfDeviceUri("no-scheme").has_value());
}

TEST(IsQueueName, RefusesWhatCupsCannotName) {
  EXPECT_TRUE(IsQueueName("Office_Laser-2"));
  for (const char* bad : {"", "a/b", "a b", "a#b", "a?b", "a\\b", "a\nb"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsQueueName(bad));
  }
  EXPECT_FALSE(IsQueueName(std::string(128, 'q')));
}

class CupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cups_.Running()) << "cupsd did not start"; }

  std::unique_ptr<PrintQueue> Open(const std::string& name, uint32_t access = printeraccess::kAll) {
    OpenedQueue opened = spooler_.OpenPrinter(name, access);
    EXPECT_EQ(opened.error, winerr::kSuccess);
    return std::move(opened.queue);
  }
  std::string Status(const std::string& queue) { return cups_.QueueStatus(queue); }

  testing::Watchdog watchdog_{std::chrono::seconds(60)};
  PrivateCups cups_;
  CupsSpooler spooler_{cups_.socket()};
};

TEST_F(CupsSpoolerTest, ListsPortsAndPrintersOfEveryKindOfQueue) {
  ASSERT_TRUE(cups_.AddQueue("a_file", "file:///dev/null"));
  ASSERT_TRUE(cups_.AddQueue("b_lpt", "parallel:/dev/lp0"));
  ASSERT_TRUE(cups_.AddQueue("c_com", "serial:/dev/ttyS0?baud=9600"));
  ASSERT_TRUE(cups_.AddQueue("d_raw", "socket://127.0.0.1:9100"));
  ASSERT_TRUE(cups_.AddQueue("e_ipp", "ipp://127.0.0.1/printers/x"));
  ASSERT_TRUE(cups_.AddQueue("f_dev", "tessaro://02-00-00-00-00-02/04B8/0005"));
  ASSERT_TRUE(cups_.AddQueue("g_file2", "file:///dev/null"));

  const auto ports = spooler_.Ports();
  ASSERT_TRUE(ports.has_value());
  std::vector<std::string> names;
  for (const SpoolerPort& p : *ports) names.push_back(p.name + "|" + p.description);
  // Two queues on files share the one FILE: port.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "FILE:|Local Port", "LPT1:|Local Port", "COM1:|Local Port",
                       "socket://127.0.0.1:9100|Standard TCP/IP Port",
                       "ipp://127.0.0.1/printers/x|Internet Port",
                       "tessaro://02-00-00-00-00-02/04B8/0005|Virtual printer port for USB"}));

  const auto printers = spooler_.Printers();
  ASSERT_TRUE(printers.has_value());
  std::vector<std::string> rows;
  for (const SpoolerPrinter& p : *printers) rows.push_back(p.name + "|" + p.portName);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "a_file|FILE:", "b_lpt|LPT1:", "c_com|COM1:", "d_raw|socket://127.0.0.1:9100",
                      "e_ipp|ipp://127.0.0.1/printers/x",
                      "f_dev|tessaro://02-00-00-00-00-02/04B8/0005", "g_file2|FILE:"}));
}

TEST_F(CupsSpoolerTest, AClassIsAPoolOfItsMembersPorts) {
  ASSERT_TRUE(cups_.AddQueue("a_file", "file:///dev/null"));
  ASSERT_TRUE(cups_.AddQueue("b_lpt", "parallel:/dev/lp0"));
  ASSERT_EQ(cups_.Tool("lpadmin", {"-p", "a_file", "-c", "pool"}).exitCode, 0);
  ASSERT_EQ(cups_.Tool("lpadmin", {"-p", "b_lpt", "-c", "pool"}).exitCode, 0);
  const auto printers = spooler_.Printers();
  ASSERT_TRUE(printers.has_value());
  bool found = false;
  for (const SpoolerPrinter& p : *printers) {
    if (p.name != "pool") continue;
    found = true;
    EXPECT_EQ(p.portName, "FILE:,LPT1:");
  }
  EXPECT_TRUE(found);
}

TEST_F(CupsSpoolerTest, ListsReadAsEmptyWithoutQueuesAndFailWithoutCupsd) {
  ASSERT_TRUE(spooler_.Ports().has_value());
  EXPECT_TRUE(spooler_.Ports()->empty());
  EXPECT_TRUE(spooler_.Printers()->empty());
  cups_.Stop();
  EXPECT_FALSE(spooler_.Ports().has_value());
  EXPECT_FALSE(spooler_.Printers().has_value());
  EXPECT_EQ(spooler_.OpenPrinter("q", printeraccess::kAll).error, winerr::kServerUnavailable);
}

TEST_F(CupsSpoolerTest, OpeningAQueueThatIsNotThereSaysInvalidPrinterName) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  for (const char* name : {"missing", "q/../x", "q q", ""}) {
    SCOPED_TRACE(name);
    OpenedQueue opened = spooler_.OpenPrinter(name, printeraccess::kAll);
    EXPECT_EQ(opened.queue, nullptr);
    EXPECT_EQ(opened.error, winerr::kInvalidPrinterName);
  }
  EXPECT_FALSE(spooler_.SetQueueHold("missing", QueueHold::Held));
}

// Held and parked queues keep a job waiting where `lpstat` shows it; released, it prints (this
// cupsd has no filters, so a raw job completes without reaching the file).
TEST_F(CupsSpoolerTest, HeldAndParkedQueuesKeepJobsAndReleasedOnesPrintThem) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  auto queue = Open("q");
  ASSERT_NE(queue, nullptr);

  EXPECT_EQ(queue->SetHold(QueueHold::Held), "FILE:");
  EXPECT_NE(Status("q").find("disabled"), std::string::npos) << Status("q");
  EXPECT_NE(Status("q").find(kHeldQueueMessage), std::string::npos) << Status("q");
  const int job = cups_.Submit("q", "first page\n");
  ASSERT_GT(job, 0);

  EXPECT_EQ(queue->SetHold(QueueHold::Parked), "FILE:");
  EXPECT_NE(Status("q").find(kParkedQueueMessage), std::string::npos) << Status("q");
  const auto waiting = queue->Jobs(100);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(*waiting, std::vector<int32_t>{job});

  EXPECT_EQ(queue->SetHold(QueueHold::Released), "FILE:");
  EXPECT_NE(Status("q").find("enabled"), std::string::npos) << Status("q");
  EXPECT_TRUE(
      Eventually([&] { return queue->Jobs(100).value_or(std::vector<int32_t>{1}).empty(); }));
  EXPECT_NE(
      cups_.Tool("lpstat", {"-W", "completed", "-o", "q"}).out.find("q-" + std::to_string(job)),
      std::string::npos);
}

TEST_F(CupsSpoolerTest, AHeldQueueStaysHeldWhenCupsdRestarts) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  ASSERT_TRUE(spooler_.SetQueueHold("q", QueueHold::Parked));
  const int job = cups_.Submit("q", "kept\n");
  ASSERT_TRUE(cups_.Restart());
  EXPECT_NE(Status("q").find(kParkedQueueMessage), std::string::npos) << Status("q");
  auto queue = Open("q");
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->Jobs(100), std::vector<int32_t>{job});
}

TEST_F(CupsSpoolerTest, DeletingAJobRemovesItFromTheQueue) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  auto queue = Open("q");
  ASSERT_NE(queue, nullptr);
  queue->SetHold(QueueHold::Held);
  const int first = cups_.Submit("q", "one\n");
  const int second = cups_.Submit("q", "two\n");
  EXPECT_EQ(queue->Jobs(100), (std::vector<int32_t>{first, second}));
  EXPECT_EQ(queue->Jobs(1), std::vector<int32_t>{first});
  EXPECT_TRUE(queue->DeleteJob(first, JobControl::Delete));
  EXPECT_TRUE(queue->DeleteJob(second, JobControl::Cancel));
  EXPECT_EQ(queue->Jobs(100), std::vector<int32_t>{});
  EXPECT_FALSE(queue->DeleteJob(first + 100, JobControl::Delete));
}

TEST_F(CupsSpoolerTest, ChangeNotificationsWakeTheWaitAndOnlyThen) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  auto queue = Open("q");
  ASSERT_NE(queue, nullptr);
  queue->SetHold(QueueHold::Held);
  std::atomic<bool> stop{false};
  // Without a subscription there is nothing to wait on.
  EXPECT_EQ(queue->WaitForChange(std::chrono::milliseconds(100), stop), ChangeWait::Failed);
  ASSERT_TRUE(queue->WatchChanges());
  // The hold's own changes come and go; then the queue is quiet.
  EXPECT_TRUE(Settles(*queue, stop));
  cups_.Submit("q", "job\n");
  EXPECT_EQ(queue->WaitForChange(std::chrono::seconds(10), stop), ChangeWait::Changed);
  // Each event is reported once: the job's changes settle.
  EXPECT_TRUE(Settles(*queue, stop));
  stop = true;
  EXPECT_EQ(queue->WaitForChange(std::chrono::milliseconds(2000), stop), ChangeWait::Stopped);
  stop = false;
  cups_.Stop();
  EXPECT_EQ(queue->WaitForChange(std::chrono::seconds(10), stop), ChangeWait::Failed);
  EXPECT_FALSE(queue->Jobs(100).has_value());
  EXPECT_FALSE(queue->SetHold(QueueHold::Held).has_value());
}

// Every queue a process watches is read through one request; what one queue sees must still be
// its own, and one queue going away must not disturb the others.
TEST_F(CupsSpoolerTest, QueuesWatchedTogetherEachSeeTheirOwnChanges) {
  ASSERT_TRUE(cups_.AddQueue("a", "file:///dev/null"));
  ASSERT_TRUE(cups_.AddQueue("b", "file:///dev/null"));
  auto a = Open("a");
  auto b = Open("b");
  ASSERT_TRUE(a && b);
  a->SetHold(QueueHold::Held);
  b->SetHold(QueueHold::Held);
  ASSERT_TRUE(a->WatchChanges());
  ASSERT_TRUE(b->WatchChanges());
  std::atomic<bool> stop{false};
  const auto quiet = std::chrono::milliseconds(400);
  const auto eventful = std::chrono::milliseconds(3000);
  // The holds themselves were changes; let them be reported.
  while (a->WaitForChange(quiet, stop) == ChangeWait::Changed) {}
  while (b->WaitForChange(quiet, stop) == ChangeWait::Changed) {}

  const int job = cups_.Submit("b", "for b\n");
  EXPECT_EQ(b->WaitForChange(eventful, stop), ChangeWait::Changed);
  EXPECT_EQ(a->WaitForChange(quiet, stop), ChangeWait::TimedOut);
  EXPECT_EQ(b->Jobs(100), std::vector<int32_t>{job});
  EXPECT_EQ(a->Jobs(100), std::vector<int32_t>{});

  ASSERT_EQ(cups_.Tool("lpadmin", {"-x", "b"}).exitCode, 0);
  EXPECT_EQ(b->WaitForChange(eventful, stop), ChangeWait::Failed);
  EXPECT_EQ(a->WaitForChange(quiet, stop), ChangeWait::TimedOut);
  const int later = cups_.Submit("a", "for a\n");
  EXPECT_EQ(a->WaitForChange(eventful, stop), ChangeWait::Changed);
  EXPECT_EQ(a->Jobs(100), std::vector<int32_t>{later});
}

// A watched queue answers from what it last read while no event came; whatever others do to the
// queue is an event, so nothing it answers afterwards is stale.
TEST_F(CupsSpoolerTest, WhatOthersDoToAWatchedQueueIsNeverHiddenByWhatItRemembers) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  auto queue = Open("q");
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(queue->WatchChanges());
  std::atomic<bool> stop{false};
  const auto quiet = std::chrono::milliseconds(400);
  auto settle = [&] {
    ChangeWait wait;
    while ((wait = queue->WaitForChange(quiet, stop)) == ChangeWait::Changed) {}
    return wait;
  };
  ASSERT_TRUE(queue->SetHold(QueueHold::Held).has_value());
  const int first = cups_.Submit("q", "one\n");
  ASSERT_EQ(settle(), ChangeWait::TimedOut);
  ASSERT_EQ(queue->Jobs(100), std::vector<int32_t>{first});
  ASSERT_EQ(settle(), ChangeWait::TimedOut);  // the reading is trusted from here on

  struct Change {
    const char* label;
    std::vector<std::string> command;
  };
  const Change changes[] = {
      {"another job", {"lp", "-d", "q", "/etc/hostname"}},
      {"a job cancelled", {"cancel", "-a", "q"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    const auto before = queue->Jobs(100);
    ASSERT_EQ(
        cups_.Tool(change.command[0], {change.command.begin() + 1, change.command.end()}).exitCode,
        0);
    EXPECT_EQ(settle(), ChangeWait::TimedOut);
    const auto after = queue->Jobs(100);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after, before) << cups_.Tool("lpstat", {"-o", "q"}).out;
  }

  // Resumed behind its back, the held queue is paused again by the next hold, not taken for
  // still held.
  ASSERT_EQ(cups_.Tool("cupsenable", {"q"}).exitCode, 0);
  EXPECT_EQ(settle(), ChangeWait::TimedOut);
  ASSERT_TRUE(queue->SetHold(QueueHold::Held).has_value());
  EXPECT_NE(Status("q").find("disabled"), std::string::npos) << Status("q");

  // Given another device behind its back, the queue reports the new port.
  ASSERT_EQ(settle(), ChangeWait::TimedOut);
  ASSERT_EQ(queue->SetHold(QueueHold::Held), PortOfDeviceUri("file:///dev/null")->name);
  ASSERT_EQ(cups_.Tool("lpadmin", {"-p", "q", "-v", "parallel:/dev/lp0"}).exitCode, 0);
  EXPECT_EQ(settle(), ChangeWait::TimedOut);
  EXPECT_EQ(queue->SetHold(QueueHold::Held), PortOfDeviceUri("parallel:/dev/lp0")->name);
}

// With our notifier installed, cupsd wakes the reader as soon as a queue changes, and the reader
// hardly asks on its own; without it, the reader asks often. Either way a change is seen at once.
// With the notifier, the reader's own readings are a minute apart here, so only a wake-up can
// bring the change in time.
TEST(CupsWakeUp, AChangeIsSeenAtOnceWithOrWithoutTheNotifier) {
  testing::Watchdog watchdog{std::chrono::seconds(60)};
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "notifier installed" : "no notifier");
    PrivateCups cups;
    ASSERT_TRUE(cups.Running());
    if (installed) {
      ASSERT_TRUE(cups.InstallNotifier(
          kWakeScheme, std::string(testing::kBinaryDir) + "/cups-notifier/tessaro"));
    }
    ASSERT_TRUE(cups.AddQueue("q", "file:///dev/null"));
    const auto ownPoll = installed ? std::chrono::milliseconds(std::chrono::minutes(1))
                                   : std::chrono::milliseconds(200);
    CupsSpooler spooler(cups.socket(), {ownPoll, std::chrono::minutes(1)});
    OpenedQueue opened = spooler.OpenPrinter("q", printeraccess::kAll);
    ASSERT_NE(opened.queue, nullptr);
    PrintQueue& queue = *opened.queue;
    queue.SetHold(QueueHold::Held);
    ASSERT_TRUE(queue.WatchChanges());
    std::atomic<bool> stop{false};
    // The hold's own changes come and go first.
    EXPECT_TRUE(Settles(queue, stop, std::chrono::milliseconds(300)));
    for (int job = 0; job < 3; ++job) {
      cups.Submit("q", "job\n");
      EXPECT_EQ(queue.WaitForChange(std::chrono::seconds(5), stop), ChangeWait::Changed);
      EXPECT_TRUE(Settles(queue, stop, std::chrono::milliseconds(300)));
    }
  }
}

TEST(CupsWakeUp, TheNotifierTakesOnlyItsOwnRecipients) {
  EXPECT_EQ(WakeNameOfRecipient("tessaro:/tessaro-cups-wake-12-1-99"), "tessaro-cups-wake-12-1-99");
  for (const std::string& bad :
       std::vector<std::string>{"tessaro:/", "tessaro:/a b", "tessaro:/a/b", "tessaro:/../x",
                                "mailto:/x", "tessaro:x", "tessaro:/" + std::string(65, 'a')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(WakeNameOfRecipient(bad).has_value());
  }
}

// The notifier as cupsd runs it: one wake-up per event on its input, and an end on input that
// ends or is not IPP.
TEST(CupsWakeUp, TheNotifierWakesOncePerEventAndEndsWithItsInput) {
  testing::Watchdog watchdog{std::chrono::seconds(30)};
  const std::string notifier = std::string(testing::kBinaryDir) + "/cups-notifier/tessaro";
  std::string name;
  UniqueFd listener = OpenWakeSocket(name);
  ASSERT_TRUE(listener.valid());
  testing::TempDir dir;
  const std::string events = dir / "events";
  // Two empty IPP messages (version 2.0, request 1, no attributes), then bytes that are not IPP.
  const std::string message("\x02\x00\x00\x00\x00\x00\x00\x01\x03", 9);
  testing::WriteTextFile(events, message + message + "not ipp at all");
  const auto run = [&](const std::string& recipient, const std::string& input) {
    return testing::RunCommand("/bin/sh",
                               {"-c", "exec \"$0\" \"$1\" <\"$2\"", notifier, recipient, input});
  };
  EXPECT_EQ(run(RecipientOfWakeName(name), events).exitCode, 0);
  int wakes = 0;
  char byte = 0;
  while (::recv(listener.get(), &byte, 1, MSG_DONTWAIT) >= 0) ++wakes;
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(run("tessaro:/no such/name", events).exitCode, 1);
  EXPECT_EQ(run("tessaro:/nobody-listens", "/dev/null").exitCode, 0);
}

// A queue whose policy refuses pause and resume to everybody.
class RefusedCupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cups_.Running()); }
  testing::Watchdog watchdog_{std::chrono::seconds(60)};
  PrivateCups cups_{
      "<Policy nopause>\n  <Limit Pause-Printer Resume-Printer>\n    AuthType Default\n"
      "    Require user nobody\n    Order deny,allow\n  </Limit>\n"
      "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"};
  CupsSpooler spooler_{cups_.socket()};
};

TEST_F(RefusedCupsSpoolerTest, OnlyTheUseRightOpensAQueueThatCannotBePaused) {
  ASSERT_TRUE(cups_.AddQueue("q", "file:///dev/null"));
  ASSERT_EQ(cups_.Tool("lpadmin", {"-p", "q", "-o", "printer-op-policy=nopause"}).exitCode, 0);
  for (uint32_t access : {printeraccess::kAll, printeraccess::kAdminister}) {
    SCOPED_TRACE(access);
    OpenedQueue opened = spooler_.OpenPrinter("q", access);
    EXPECT_EQ(opened.queue, nullptr);
    EXPECT_EQ(opened.error, winerr::kAccessDenied);
  }
  OpenedQueue opened = spooler_.OpenPrinter("q", printeraccess::kUse);
  ASSERT_NE(opened.queue, nullptr);
  // The hold is refused and ignored: the queue still prints.
  EXPECT_EQ(opened.queue->SetHold(QueueHold::Held), "FILE:");
  EXPECT_NE(cups_.QueueStatus("q").find("enabled"), std::string::npos);
  EXPECT_TRUE(opened.queue->Jobs(100).has_value());
}

}  // namespace
}  // namespace tessaro
