/*
 * Feeds hand-built device messages through Dispatch and checks what they leave behind in the
 * Device: its mirrors, the current mode, the reply event and the events posted to a recording
 * sink. The receive helper puts the channel byte in front of a command and its data, and
 * receiveBlock builds block replies on top of it. Many cases probe limits, such as blocks running
 * past a mirror, messages cut short and key numbers outside the table. The fixture is built anew
 * for each test, so state carries over only between the messages of one test.
 */
#include "core/link/Dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/Device.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using test::RecordedEvent;

class DispatcherTest : public ::testing::Test {
protected:
    // Declared before the device, which is constructed with a pointer to it; members are destroyed
    // in reverse order, so the sink also outlives the device.
    test::RecordingEventSink events;
    Device device{&events};

    // Dispatches channel byte 0x81, the command and its data.
    void receive(std::vector<uint8_t> commandAndData) {
        commandAndData.insert(commandAndData.begin(), 0x81);
        Dispatch(device, commandAndData.data(), commandAndData.size());
    }
    // A block reply: cmd, addr hi, addr lo, length, then `carried` data bytes of value `fill`.
    void receiveBlock(uint8_t cmd, uint16_t address, uint8_t length, size_t carried, uint8_t fill) {
        std::vector<uint8_t> m{cmd, static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), length};
        // The length byte in the header and the number of bytes appended are independent, so a
        // test can announce 56 bytes and carry only 4.
        m.insert(m.end(), carried, fill);
        receive(m);
    }
    ParamModel& model() { return device.mirrors.model; }
};

TEST_F(DispatcherTest, ImageBlockAtTheEndFillsTheLastBytes) {
    // 3472 + 46 = 3518, so this block ends exactly on the last image byte, index 3517.
    receiveBlock(48, 3472, 46, 46, 0xAB);
    EXPECT_EQ(model().image[3471], 0x00);
    EXPECT_EQ(model().image[3472], 0xAB);
    EXPECT_EQ(model().image[3517], 0xAB);

    receiveBlock(48, 3518, 10, 10, 0xCD);  // outside the mirror: dropped
    EXPECT_EQ(std::count(model().image.begin(), model().image.end(), 0xCD), 0);
}

TEST_F(DispatcherTest, BlockLengthIsNeverTrustedPastTheMessageOrTheMirror) {
    receiveBlock(48, 100, 56, 4, 0x11);  // says 56, carries 4
    EXPECT_EQ(std::count(model().image.begin(), model().image.end(), 0x11), 4);

    receiveBlock(48, 3500, 56, 56, 0x22);  // runs past the end: cut at 3518
    // Only 3518 - 3500 = 18 of the 56 bytes fit into the image.
    EXPECT_EQ(std::count(model().image.begin(), model().image.end(), 0x22), 18);

    // Nothing is asserted for these two; the test only needs Dispatch to return from messages too
    // short to hold an address.
    receive({48, 0x00});  // no address at all
    receive({48});
}

TEST_F(DispatcherTest, EqBlankMarkerClearsTheBandAreaOnly) {
    // A non-zero fill tells bytes that were cleared from bytes that were left alone. The message
    // that follows is address 0, length 2 and the data FF FF.
    model().eq.fill(0x5A);
    receive({134, 0x00, 0x00, 0x02, 0xFF, 0xFF});
    EXPECT_TRUE(std::all_of(model().eq.begin(), model().eq.begin() + 1358,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(model().eq.begin() + 1358, model().eq.end(),
                            [](uint8_t b) { return b == 0x5A; }));
}

TEST_F(DispatcherTest, EqExtensionAddressesAreTheOnlyOnesAboveTheBandArea) {
    receiveBlock(134, 0, 7, 7, 0x01);
    EXPECT_EQ(model().eq[6], 0x01);
    for (uint16_t address : {1358, 1390, 1410}) {
        receiveBlock(134, address, 4, 4, 0x77);
        EXPECT_EQ(model().eq[address], 0x77) << address;
    }
    // Both blocks would fit into the mirror, yet neither is stored: above the band area the start
    // address itself decides, and 1400 and 1414 are not among the accepted ones.
    receiveBlock(134, 1414, 1, 1, 0x66);
    receiveBlock(134, 1400, 4, 4, 0x66);
    EXPECT_EQ(std::count(model().eq.begin(), model().eq.end(), 0x66), 0);
    // 1410 with a long block is cut at the end of the mirror.
    receiveBlock(134, 1410, 56, 56, 0x44);
    // The mirror ends at 1420, so 1420 - 1410 = 10 of the 56 bytes are kept.
    EXPECT_EQ(std::count(model().eq.begin(), model().eq.end(), 0x44), 10);
}

TEST_F(DispatcherTest, ParameterErrorIsPostedOncePerRun) {
    // A zero first data byte is no error and must not use up the single post, or the next message
    // would go unreported.
    receive({10, 0x00, 0x09, 0x01});
    EXPECT_TRUE(events.events().empty());
    receive({10, 0x03, 0x09, 0x01});
    receive({10, 0x04, 0x09, 0x02});
    // The event carries the first data byte, 3, and the other two joined high byte first, 0x09 and
    // 0x01 giving 0x0901. The later error with code 4 adds nothing.
    EXPECT_THAT(events.events(),
                ::testing::ElementsAre(RecordedEvent{Event::ParameterError, 3, 0x0901}));
}

TEST_F(DispatcherTest, StatusBlockTakesOnlyTheCarriedBytes) {
    device.mirrors.statusBlock.fill(0xEE);
    receive({14, 1, 2, 3});
    EXPECT_EQ(device.mirrors.statusBlock[0], 1);
    EXPECT_EQ(device.mirrors.statusBlock[2], 3);
    EXPECT_EQ(device.mirrors.statusBlock[3], 0xEE);

    // The command byte plus 30 status bytes.
    std::vector<uint8_t> full(31, 0);
    full[0] = 14;
    // Status byte n sits at full[n + 1], so this is status byte 7; its high nibble 7 becomes pitch
    // position 2.
    full[1 + 7] = 0x73;  // input format 3, pitch position 7 - 5
    receive(full);
    EXPECT_EQ(model().pitchPosition, 2);
    EXPECT_EQ(device.mirrors.statusBlock[3], 0);
}

TEST_F(DispatcherTest, TextRepliesAreCutToTheirFields) {
    // Braces make this a vector holding the single byte 128, the command; parentheses would make
    // 128 zero bytes.
    std::vector<uint8_t> name{128};
    for (int i = 0; i < 40; ++i) {
        name.push_back('A' + i % 26);
    }
    receive(name);
    // The string is read up to its terminator, so 31 shows both that the 40 characters were cut
    // and that a terminator follows them.
    EXPECT_EQ(std::string(device.mirrors.identity.moduleName.data()).size(), 31u);

    receive({129, 'V', '1', '.', '2', 0, 'X'});
    EXPECT_STREQ(device.mirrors.identity.mcuVersion.data(), "V1.2");
    // Only the ten characters of the date are kept; the tail "-ZZ" is dropped.
    receive({126, '2', '0', '1', '7', '-', '0', '1', '-', '0', '2', '-', 'Z', 'Z'});
    EXPECT_STREQ(device.mirrors.identity.dspVersion.data(), "2017-01-02");
    receive({127, 20});
    EXPECT_EQ(device.mirrors.identity.commVersion, 20);
}

TEST_F(DispatcherTest, RemoteKeyTableReplyCopiesEveryCarriedByte) {
    std::vector<uint8_t> reply{98};
    for (int i = 0; i < 30; ++i) {
        reply.push_back(static_cast<uint8_t>(100 + i));
    }
    receive(reply);
    // Data byte i lands at index i without an offset, so index 15 holds 100 + 15 = 115. Index 29
    // shows that the bytes behind the last key, 25, are copied too.
    EXPECT_EQ(device.mirrors.remoteKeys[15], 115);
    EXPECT_EQ(device.mirrors.remoteKeys[25], 125);
    EXPECT_EQ(device.mirrors.remoteKeys[29], 129);
}

TEST_F(DispatcherTest, LearnedKeyIsStoredAndPosted) {
    // The first data byte is the common code and goes to index 0, the second is the key number and
    // the third its code. The event carries the code first and then the key.
    receive({96, 0x01, 5, 0x4C});
    EXPECT_EQ(device.mirrors.remoteKeys[0], 0x01);
    EXPECT_EQ(device.mirrors.remoteKeys[5], 0x4C);
    receive({96, 0x02, 25, 0x0A});  // the last key
    EXPECT_EQ(device.mirrors.remoteKeys[0], 0x02);
    EXPECT_EQ(device.mirrors.remoteKeys[25], 0x0A);
    EXPECT_THAT(events.events(),
                ::testing::ElementsAre(RecordedEvent{Event::RemoteKeyLearned, 0x4C, 5},
                                       RecordedEvent{Event::RemoteKeyLearned, 0x0A, 25}));
}

TEST_F(DispatcherTest, LearningAnswerForNoKeyChangesNothing) {
    for (int i = 0; i < 30; ++i) {
        device.mirrors.remoteKeys[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // A copy, not a reference, so it keeps the table as it was before the answers. The fill above
    // gives each entry its own value, which makes a write to a wrong index show up.
    const auto before = device.mirrors.remoteKeys;
    // Key 0 is the common code, 26..29 are carried bytes, 30 and up lie past the table; a
    // three-byte answer is cut short.
    const std::vector<std::vector<uint8_t>> answers = {{96, 0x01, 0, 0x4D},   {96, 0x01, 26, 0x4D},
                                                       {96, 0x01, 29, 0x4D},  {96, 0x01, 30, 0x4D},
                                                       {96, 0x01, 255, 0x4D}, {96, 0x01, 5}};
    for (const auto& answer : answers) {
        receive(answer);
    }
    // Index 0 is covered as well: an answer that is refused must not store its common code 0x01
    // either.
    EXPECT_EQ(device.mirrors.remoteKeys, before);
    EXPECT_EQ(events.count(Event::RemoteKeyLearned), 0u);
}

TEST_F(DispatcherTest, ModeFlagsAndSettings) {
    receive({7, 2});
    EXPECT_EQ(device.currentMode, 2);
    receive({7, 9});  // out of range: unchanged
    EXPECT_EQ(device.currentMode, 2);

    receive({9});
    EXPECT_TRUE(device.parametersChanged);

    receive({146, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Data byte 14 goes to index 13, and one reply fills both the settings and the copy of what
    // was last read.
    EXPECT_EQ(device.mirrors.settings[13], 14);
    EXPECT_EQ(device.mirrors.settingsRead[13], 14);
}

TEST_F(DispatcherTest, ModeReplyStartsOneReadAllEach) {
    int started = 0;
    // Replaces the delayed start with a counter, so the test sees each request at once and needs
    // no timer.
    device.hooks.startDelayedReadAll = [&] { ++started; };
    receive({5, 0});
    receive({6, 1});
    EXPECT_EQ(started, 2);
}

TEST_F(DispatcherTest, EveryMessageSignalsTheReplyEvent) {
    // The commands come without data, so a handler that finds too little to store must still let
    // the reply event be signalled.
    for (uint8_t command : {0, 7, 14, 48, 49, 50, 98, 134, 200}) {
        device.replyEvent.reset();
        receive({command});
        EXPECT_TRUE(device.replyEvent.isSignalled()) << int(command);
    }
}

TEST_F(DispatcherTest, UsbReportIsDispatchedLikeTheTcpPayload) {
    std::vector<uint8_t> report(61, 0);
    report[0] = 0x01;  // report id: ignored
    // The report id takes the place of the channel byte, so the command is at index 1 in both
    // forms.
    report[1] = 48;
    report[2] = 0x00;
    report[3] = 0x10;
    // Three data bytes from address 0x10 fill 0x10 to 0x12; the zeros behind them only pad the
    // report.
    report[4] = 3;
    report[5] = 7;
    report[6] = 8;
    report[7] = 9;
    Dispatch(device, report.data(), report.size());
    EXPECT_EQ(model().image[0x10], 7);
    EXPECT_EQ(model().image[0x12], 9);
}

}  // namespace
}  // namespace dsptuner
