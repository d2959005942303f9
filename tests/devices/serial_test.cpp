// The serial port on a pseudo-terminal: what a test ROM sends through
// SERDAT arrives on the other side at the frame end or at 1024 bytes, what
// the other side sends arrives in SERDATR with RBF; TBE; the control lines
// with the on-demand opening; a device that cannot be opened.
#include "devices/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chipset/custom.h"
#include "core/memory.h"
#include "core/options.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t CIAB_PRA = 0xBFD000;

// A pseudo-terminal pair in raw mode; the emulator opens the slave by name,
// the test talks through the master. The test keeps a slave descriptor of
// its own, so the master never sees a hang-up when the emulator closes its.
struct pty_pair {
    int master = -1, slave = -1;
    std::string slave_name;
    bool open_pair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const char* name = ptsname(master);
        if (!name) return false;
        slave_name = name;
        slave = open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        termios t;
        if (tcgetattr(slave, &t) != 0) return false;
        cfmakeraw(&t);
        if (tcsetattr(slave, TCSANOW, &t) != 0) return false;
        return fcntl(master, F_SETFL, O_NONBLOCK) == 0;
    }
    ~pty_pair() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // What has arrived at the master so far (the pty passes bytes on at
    // once, but allow the kernel a moment).
    std::string take() {
        std::string got;
        for (int tries = 0; tries < 20; tries++) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, (size_t)n);
                tries = 15;
                continue;
            }
            if (!got.empty() && tries > 15) break;
            usleep(2000);
        }
        return got;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
};

class Serial : public testing::Test {
protected:
    pty_pair pty;
    void TearDown() override {
        serial_port_shutdown();
        current_options.serial_enabled = current_options.defer_serial_open = 0;
        serial_device_name[0] = 0;
    }
    // The machine with the pty as its configured device, opened as the
    // start-up opens it.
    void connect(bool deferred = false) {
        ASSERT_TRUE(pty.open_pair());
        std::snprintf(serial_device_name, sizeof serial_device_name, "%s", pty.slave_name.c_str());
        current_options.serial_enabled = 1;
        current_options.defer_serial_open = deferred ? 1 : 0;
        serial_port_startup();
    }
};

TEST_F(Serial, RomSendsAtTheFrameEndAndEchoesWhatArrives) {
    if (!power_on_with_rom("serial_rom")) GTEST_SKIP() << "serial_rom not built";
    testing::internal::CaptureStdout();
    connect();
    ASSERT_EQ(serial_device_open, 1);
    run_machine_cycles(20 * 227);
    EXPECT_EQ(pty.take(), "") << "sent before the frame end";
    run_frames(1);
    EXPECT_EQ(pty.take(), "Hi");
    pty.send("A");
    run_frames(2);
    EXPECT_EQ(pty.take(), "B");
    EXPECT_EQ(peek_chip_long(0x400), 1u);
    EXPECT_EQ(peek_chip_word(0x404), 0x4141) << "RBF, stop bit, the byte; TBE clear after the arrival";
    pty.send("xyz");
    run_frames(2);
    EXPECT_EQ(pty.take(), "yz{");
    EXPECT_EQ(peek_chip_long(0x400), 4u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SERPER: baudrate set to 9509 bit/sec\n"), std::string::npos) << out;
}

TEST_F(Serial, ReceivedByteStaysPendingUntilSerdatrIsRead) {
    power_on();
    connect();
    EXPECT_EQ(custom_read(0x01E) & 1, 1) << "INTREQR TBE whenever a device is configured";
    EXPECT_EQ(serdatr_value, 0x2000);
    pty.send("A");
    usleep(20000);
    ASSERT_EQ(poll_serial_input(), 1);
    EXPECT_EQ(serdatr_value, 0x4141);
    EXPECT_EQ(intreq_reg & 0x0800, 0x0800);
    intreq_reg &= (uint16_t)~0x0800;
    EXPECT_EQ(poll_serial_input(), 1);  // still pending: RBF again, nothing new read
    EXPECT_EQ(intreq_reg & 0x0800, 0x0800);
    EXPECT_EQ(custom_read(0x018), 0x4141);
    EXPECT_EQ(custom_read(0x018), 0x4141);  // reading does not clear RBF
    EXPECT_EQ(poll_serial_input(), 0);      // read and nothing more: polling stops
    custom_write(0x09C, 0x0800);            // clearing RBF in INTREQ clears it in SERDATR
    EXPECT_EQ(custom_read(0x018), 0x0141);
    custom_write(0x030, 0x0120);  // a SERDAT write sets TBE again, in both places
    EXPECT_EQ(custom_read(0x018), 0x2141);
    EXPECT_EQ(intreq_reg & 1, 1);
}

TEST_F(Serial, FullQueueIsWrittenAtItsThousandTwentyFourthByte) {
    power_on();
    connect();
    for (int i = 0; i < 1023; i++) write_serdat((uint16_t)('a' + i % 26));
    EXPECT_EQ(pty.take().size(), 0u);
    write_serdat('!');
    const std::string got = pty.take();
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.substr(0, 3), "abc");
    EXPECT_EQ(got.back(), '!');
    flush_serial_output();
    EXPECT_EQ(pty.take(), "");
}

TEST_F(Serial, OnDemandOpeningFollowsDtr) {
    power_on();
    testing::internal::CaptureStdout();
    connect(true);
    EXPECT_EQ(serial_device_open, 0);
    write_serdat('x');
    write_serdat('y');
    put_byte(CIAB_PRA, 0x0C);  // /DTR low
    EXPECT_EQ(serial_device_open, 1);
    write_serdat('z');
    flush_serial_output();
    EXPECT_EQ(pty.take(), "z");
    put_byte(CIAB_PRA, 0x5C);  // RTS and CTS lines high
    put_byte(CIAB_PRA, 0x8C);  // /DTR high again, RTS and CTS low
    EXPECT_EQ(serial_device_open, 0);
    EXPECT_EQ(serial_fd, -1);
    serial_port_shutdown();  // closing twice closes nothing
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "SERDAT: Baeh.. Your software needs SERIAL_ALWAYS to work properly.\n"
              "DTR on.\n"
              "RTS set.\n"
              "CTS set.\n"
              "DTR off.\n"
              "RTS cleared.\n"
              "CTS cleared.\n");
}

TEST_F(Serial, DeviceThatCannotBeOpenedLeavesThePortUnconnected) {
    power_on();
    testing::internal::CaptureStdout();
    std::snprintf(serial_device_name, sizeof serial_device_name, "/nonexistent/tyx-tty");
    current_options.serial_enabled = 1;
    serial_port_startup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Could not open Device /nonexistent/tyx-tty\n");
    EXPECT_EQ(serial_device_open, 0);
    EXPECT_EQ(serial_fd, -1);
    write_serdat('a');
    flush_serial_output();
    EXPECT_EQ(poll_serial_input(), 0);
    testing::internal::CaptureStdout();
    write_serper(372);  // nothing to tell while closed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Serial, WithoutADeviceSerdatrReadsZero) {
    power_on();
    custom_write(0x030, 0x0141);
    EXPECT_EQ(custom_read(0x018), 0);
    EXPECT_EQ(custom_read(0x01E) & 1, 0);
    EXPECT_EQ(intreq_reg & 1, 0);
}

}  // namespace
