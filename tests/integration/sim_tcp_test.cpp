// The simulated processor over loopback TCP, spoken to with hand-made frames: identity, memory
// blocks, parameters, modes, settings, remote learning, the status block and the host's own
// behaviour (heartbeat, busy notice).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "integration/sim_raw_client.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

using namespace dsptuner::sim;
using namespace simtest;

namespace {

// The expected form of a text answer: the command, the characters and a closing zero. Text(128,
// "RB64") is six bytes long.
Bytes Text(uint8_t command, const std::string& text) {
    Bytes message{command};
    message.insert(message.end(), text.begin(), text.end());
    message.push_back(0);
    return message;
}

// The address goes high byte first, so 3518 becomes 0x0D 0xBE. The same four bytes also open the
// answer to a read and are the whole acknowledgement of a write, which is why the tests use this
// helper for expected values too. The length has one byte and would wrap above 255.
Bytes BlockRead(uint8_t command, size_t address, size_t length) {
    return {command, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
            static_cast<uint8_t>(length)};
}

// The length byte is taken from the data, so the two always agree up to 255 bytes. A test that
// needs them to disagree has to spell out the message by hand.
Bytes BlockWrite(uint8_t command, size_t address, const Bytes& data) {
    Bytes message = BlockRead(command, address, data.size());
    message.insert(message.end(), data.begin(), data.end());
    return message;
}

// An error answer is command 10, a code and two bytes that point at the cause. For code 4 these
// are the address, high byte first; for codes 1 and 2 the group and parameter; for codes 5 and 6
// the first two bytes of the request. Code 3 carries the group and parameter for a parameter write
// and the start of the request otherwise.
Bytes Error(uint8_t code, uint8_t first, uint8_t second) {
    return {10, code, first, second};
}

// Every test begins with a default processor, host and connected client from SetUp(). A test that
// needs other options calls startWith() again, which replaces all three.
class SimTcp : public ::testing::Test {
protected:
    void SetUp() override { startWith({}, {}); }

    void startWith(SimProcessorOptions processorOptions, SimHostOptions hostOptions) {
        // The old client and host must go before the processor is replaced below, because the host
        // works on that processor. The new one starts with factory memory and an empty log.
        client.reset();
        host.reset();
        // The fixture's fields override whatever the options hold for these two times. Set
        // learnDelay or heartbeat before calling startWith(); a value put into the options is
        // lost.
        processorOptions.learnDelay = learnDelay;
        processor = std::make_unique<SimProcessor>(processorOptions);
        hostOptions.port = 0;
        hostOptions.heartbeatInterval = heartbeat;
        host = std::make_unique<SimTcpHost>(*processor, hostOptions);
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
        client = std::make_unique<RawClient>();
        ASSERT_TRUE(client->connect(host->port()));
        ASSERT_TRUE(host->waitForClient(true, 2000ms));
    }

    // At zero no key is pressed by itself, so a learning command stays open until the test presses
    // one.
    std::chrono::milliseconds learnDelay{0};
    std::chrono::milliseconds heartbeat{0};
    // Declared before the host so that it outlives it when the fixture is torn down.
    std::unique_ptr<SimProcessor> processor;
    std::unique_ptr<SimTcpHost> host;
    std::unique_ptr<RawClient> client;
};

TEST_F(SimTcp, AnswersIdentityRequests) {
    EXPECT_EQ(client->request({128}), Text(128, "NX830"));
    EXPECT_EQ(client->request({127}), (Bytes{127, 20}));
    EXPECT_EQ(client->request({129}), Text(129, "2017-06-12"));
    EXPECT_EQ(client->request({126}), Text(126, "2017-05-20"));

    SimProcessorOptions options;
    // The fields answer commands 128, 129, 126 and 127 in that order. All four differ from the
    // defaults, so a fixed answer or two swapped dates would fail.
    options.identity = {"RB64", "2020-01-02", "2020-03-04", 19};
    startWith(options, {});
    EXPECT_EQ(client->request({128}), Text(128, "RB64"));
    EXPECT_EQ(client->request({127}), (Bytes{127, 19}));
    EXPECT_EQ(client->request({129}), Text(129, "2020-01-02"));
    EXPECT_EQ(client->request({126}), Text(126, "2020-03-04"));
}

TEST_F(SimTcp, AnswersOnTheProcessorChannel) {
    // request() returns the message without its channel byte, so the frame is read directly here.
    ASSERT_TRUE(client->send({127}));
    auto frame = client->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->channel, 0x81);
    EXPECT_TRUE(frame->checkOk);
}

TEST_F(SimTcp, ReadsTheWholeParameterMemoryInBlocks) {
    Bytes memory;
    for (size_t k = 0; k <= 62; ++k) {
        // 62 blocks of 56 bytes cover 3472, and the last block takes the remaining 46, which makes
        // 3518.
        const size_t length = k == 62 ? 46 : 56;
        const Bytes answer = client->request(BlockRead(48, 56 * k, length));
        ASSERT_EQ(answer.size(), 4 + length) << "block " << k;
        // The answer repeats the request's header, and the data starts at byte 4.
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), BlockRead(48, 56 * k, length));
        memory.insert(memory.end(), answer.begin() + 4, answer.end());
    }
    // The comparison below reads as many bytes from the expected memory as were collected, so the
    // size has to be right first.
    ASSERT_EQ(memory.size(), 3518u);
    const ParamMemory expected = processor->paramMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), expected.begin()));
    // The parameter area opens with the record of microphone input 1 (group 1, param 4, one
    // value), and the music group's pitch record (4, 21) sits at 1997.
    EXPECT_EQ(Bytes(memory.begin() + 1422, memory.begin() + 1425), (Bytes{1, 4, 1}));
    EXPECT_EQ(Bytes(memory.begin() + 1997, memory.begin() + 2000), (Bytes{4, 21, 1}));
    // The last block of the read-all: 46 bytes at 0x0D90.
    EXPECT_EQ(BlockRead(48, 3472, 46), (Bytes{48, 0x0D, 0x90, 46}));
}

TEST_F(SimTcp, WritesTheWholeParameterMemoryInBlocks) {
    Bytes pattern(3518);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The pattern makes neighbouring blocks differ, so a block written to its neighbour's
        // address shows up: block 0 begins with 3, block 1 with 56 * 7 + 3 = 395, which is 139 in
        // a byte.
        pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (size_t k = 0; k <= 62; ++k) {
        const size_t length = k == 62 ? 46 : 56;
        const Bytes data(pattern.begin() + 56 * k, pattern.begin() + 56 * k + length);
        // A write is acknowledged with its header alone, without the data.
        ASSERT_EQ(client->request(BlockWrite(49, 56 * k, data)), BlockRead(49, 56 * k, length));
    }
    EXPECT_EQ(client->request({50}), (Bytes{50}));
    const ParamMemory memory = processor->paramMemory();
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), memory.begin()));
}

TEST_F(SimTcp, RefusesBlocksOutsideTheMemoryAndKeepsItIntact) {
    const ParamMemory before = processor->paramMemory();
    struct Case {
        const char* what;
        Bytes request;
        Bytes answer;
    };
    // Filler that would be easy to spot in the memory. Eight bytes at 3512 would end at 3520, two
    // past the end, and eight at 1416 would end at 1424.
    const Bytes eight(8, 0xEE);
    const Case cases[] = {
        {"read at the end", BlockRead(48, 3518, 4), Error(4, 0x0D, 0xBE)},
        {"read of 57 bytes", BlockRead(48, 0, 57), Error(4, 0, 0)},
        {"read of 0 bytes", BlockRead(48, 0, 0), Error(4, 0, 0)},
        {"read of the EQ memory past its end", BlockRead(134, 1420, 1), Error(4, 0x05, 0x8C)},
        {"write running past the end", BlockWrite(49, 3512, eight), Error(4, 0x0D, 0xB8)},
        {"EQ write running past its end", BlockWrite(133, 1416, eight), Error(4, 0x05, 0x88)},
        {"write shorter than its length", {49, 0, 0, 8, 1, 2}, Error(3, 49, 0)},
        {"read without a length", {48, 0}, Error(3, 48, 0)},
        {"unknown command", {0x77, 1}, Error(5, 0x77, 1)},
        {"mode index 4", {5, 4}, Error(6, 5, 4)},
        {"learning key 26", {96, 26}, Error(6, 96, 26)},
        {"learning key 0", {96, 0}, Error(6, 96, 0)},
        {"reset without its guard byte", {104, 0x55}, Error(6, 104, 0x55)},
        {"short settings", {145, 1, 2, 3}, Error(3, 145, 1)},
        {"short key table", {99, 1, 2, 3}, Error(3, 99, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client->request(c.request), c.answer) << c.what;
    }
    // Checked once after all the cases: a write that runs over the end is refused whole, so not
    // even the six bytes that would have fitted are stored.
    EXPECT_EQ(processor->paramMemory(), before);
    // The short settings block must not be taken in part either; 99 is the factory value of this
    // byte.
    EXPECT_EQ(processor->settings()[5], 99);

    // A read that starts inside and runs past the end is answered with what there is.
    const Bytes tail = client->request(BlockRead(48, 3500, 56));
    // From 3500 to 3518 there are 18 bytes. The length byte in the answer gives what was really
    // sent, not the 56 asked for, so a reader has to go by the answer.
    ASSERT_EQ(tail.size(), 4u + 18u);
    EXPECT_EQ(tail[3], 18);
}

TEST_F(SimTcp, SkipsGarbageAndBadFramesAndAnswersTheNextGoodOne) {
    Bytes bad = ToProcessor({127});
    // Flipping one bit of the check byte leaves a frame with the right shape and the wrong sum.
    bad.back() ^= 0x01;
    ASSERT_TRUE(client->sendRaw({0x00, 0x13, 0x37, 0xFF}));
    ASSERT_TRUE(client->sendRaw(bad));
    ASSERT_TRUE(client->sendRaw(Frame({0x81})));  // a channel byte and no command
    // request() returns the first frame that arrives, so getting the answer to 7 also shows that
    // nothing before it was answered.
    EXPECT_EQ(client->request({7}), (Bytes{7, 0}));
    EXPECT_EQ(processor->commandLog(), (Bytes{7}));
    // Only the frame with the wrong check byte counts as bad. The stray bytes before it and the
    // well-formed frame without a command are passed over uncounted, and none of them reaches the
    // command log.
    EXPECT_EQ(host->stats().badFrames, 1u);
}

TEST_F(SimTcp, StoresParametersInTheirRecords) {
    // Microphone volume (1, 14) = 50: the float 0.5000001 (3F 00 00 02), value bytes at 1495.
    const Bytes set{9, 0, 1, 14, 1, 0x3F, 0x00, 0x00, 0x02};
    // The message is the command, a zero, group, parameter, value count and then four bytes per
    // value. The answer repeats the first five bytes.
    EXPECT_EQ(client->request(set), (Bytes{9, 0, 1, 14, 1}));
    const ParamMemory memory = processor->paramMemory();
    EXPECT_EQ(Bytes(memory.begin() + 1492, memory.begin() + 1499),
              (Bytes{1, 14, 1, 0x3F, 0x00, 0x00, 0x02}));

    // A band's coefficients have no record: taken, nothing stored.
    Bytes coefficients{9, 0, 1, 18, 5};
    // Five header bytes and five values of four bytes each, so the message is complete and cannot
    // be refused for its length.
    coefficients.resize(5 + 20, 0x3F);
    EXPECT_EQ(client->request(coefficients), (Bytes{9, 0, 1, 18, 5}));
    EXPECT_EQ(processor->paramMemory(), memory);

    // Three refusals with three codes: two values for a record that holds one, a group that does
    // not exist, and a value cut off after two of its four bytes. None of them may touch the
    // memory.
    EXPECT_EQ(client->request({9, 0, 1, 14, 2, 0, 0, 0, 1, 0, 0, 0, 2}), Error(2, 1, 14));
    EXPECT_EQ(client->request({9, 0, 15, 1, 1, 0, 0, 0, 1}), Error(1, 15, 1));
    EXPECT_EQ(client->request({9, 0, 1, 14, 1, 0, 0}), Error(3, 1, 14));
    EXPECT_EQ(processor->paramMemory(), memory);
}

TEST_F(SimTcp, StatusBlockCarriesPitchFormatAndMovingMeters) {
    SimProcessorOptions options;
    options.inputFormat = 2;  // DTS
    startWith(options, {});

    Bytes first = client->request({14});
    // The command byte and 30 status bytes; the tests write indexes as 1 + n to keep the two
    // apart.
    ASSERT_EQ(first.size(), 31u);
    EXPECT_EQ(first[0], 14);
    EXPECT_EQ(first[1 + 7], 0x52);  // pitch 0 (stored 5) in the high nibble, DTS in the low

    // The pitch is written as (4, 21) with the byte pitch + 5: +3.
    ASSERT_EQ(client->request({9, 0, 4, 21, 1, 0, 0, 0, 8}), (Bytes{9, 0, 4, 21, 1}));
    bool moved = false;
    for (int i = 0; i < 20 && !moved; ++i) {
        const Bytes next = client->request({14});
        ASSERT_EQ(next.size(), 31u);
        // The stored pitch byte is now 3 + 5 = 8 and fills the high nibble, while the format in
        // the low nibble stays 2.
        EXPECT_EQ(next[1 + 7], 0x82);
        for (int m = 0; m < 6; ++m) {
            EXPECT_LE(next[1 + m], 60) << "meter " << m;
        }
        // Bytes 0 to 5 of the status are the meters. Two readings may happen to be equal, so up to
        // 20 are compared with the first and one difference is enough.
        moved = !std::equal(next.begin() + 1, next.begin() + 7, first.begin() + 1);
    }
    EXPECT_TRUE(moved) << "the level meters never moved";
}

TEST_F(SimTcp, ModeStoreLoadAndRecall) {
    // Mode indexes count from 0, so index 2 is M3. The factory contents are kept here for
    // comparison with the memory after the recall.
    const ParamMemory factory = processor->factorySlot(2);
    const Bytes marker{0xA1, 0xB2, 0xC3};
    // The marker changes only the working memory; it gets into the slot through the store below.
    ASSERT_EQ(client->request(BlockWrite(49, 2200, marker)), BlockRead(49, 2200, 3));

    // Store: 3 then 4 with the same index.
    EXPECT_EQ(client->request({3, 2}), (Bytes{3, 2}));
    EXPECT_EQ(client->request({4, 2}), (Bytes{4, 2}));
    // Storing also makes the mode the current one.
    EXPECT_EQ(client->request({7}), (Bytes{7, 2}));
    EXPECT_EQ(processor->modeSlot(2), processor->paramMemory());

    // Load M1 (never stored: factory contents), then M3 again: the marker comes back.
    EXPECT_EQ(client->request({5, 0}), (Bytes{5, 0}));
    EXPECT_EQ(client->request({7}), (Bytes{7, 0}));
    // Loading replaces the working memory, so the marker is gone until M3 is loaded again. 0x08
    // 0x98 is address 2200.
    EXPECT_EQ(client->request(BlockRead(48, 2200, 3)),
              (Bytes{48, 0x08, 0x98, 3, factory[2200], factory[2201], factory[2202]}));
    EXPECT_EQ(client->request({5, 2}), (Bytes{5, 2}));
    EXPECT_EQ(client->request(BlockRead(48, 2200, 3)),
              (Bytes{48, 0x08, 0x98, 3, 0xA1, 0xB2, 0xC3}));

    // Recall the factory settings of M3: working memory and slot both go back to factory.
    EXPECT_EQ(client->request({6, 2}), (Bytes{6, 2}));
    EXPECT_EQ(processor->paramMemory(), factory);
    EXPECT_EQ(processor->modeSlot(2), factory);
    EXPECT_EQ(processor->currentMode(), 2);
}

TEST_F(SimTcp, EqMemoryIsTheHeadOfTheParameterMemory) {
    // Band 3 of set 6 (music EQ): 1 kHz +3 dB Q 1.414 peak = 00 B4 03 E8 05 86 01 at 406 + 21.
    const Bytes band{0x00, 0xB4, 0x03, 0xE8, 0x05, 0x86, 0x01};
    // The numbers can be traced from the band above and the factory band: the gain is 150 for 0 dB
    // and 180 (0xB4) for +3 dB, so ten steps to a dB. 0x03E8 is 1000 Hz, and 0x0586 is 1414, the Q
    // times a thousand. A band takes seven bytes, which puts band 3 at offset 21 of its set.
    EXPECT_EQ(client->request(BlockWrite(133, 427, band)), BlockRead(133, 427, 7));
    Bytes expected = BlockRead(134, 427, 7);
    expected.insert(expected.end(), band.begin(), band.end());
    EXPECT_EQ(client->request(BlockRead(134, 427, 7)), expected);
    // Only the command changes: 48 and 134 use the same addresses and must return the same bytes.
    expected[0] = 48;
    EXPECT_EQ(client->request(BlockRead(48, 427, 7)), expected);

    // The extension bytes: the bass boost float at 1410 (-6.0 = C0 C0 00 00).
    EXPECT_EQ(client->request(BlockWrite(133, 1410, {0xC0, 0xC0, 0, 0})), BlockRead(133, 1410, 4));
    const auto eq = processor->eqMemory();
    EXPECT_EQ(Bytes(eq.begin() + 1410, eq.begin() + 1414), (Bytes{0xC0, 0xC0, 0, 0}));

    // A stored mode keeps the EQ with it.
    EXPECT_EQ(client->request({4, 1}), (Bytes{4, 1}));
    EXPECT_EQ(client->request({5, 0}), (Bytes{5, 0}));
    // Without this the check after the reload would prove nothing, since the EQ might simply have
    // stayed in place.
    EXPECT_NE(processor->eqMemory(), eq);
    EXPECT_EQ(client->request({5, 1}), (Bytes{5, 1}));
    EXPECT_EQ(processor->eqMemory(), eq);
}

TEST_F(SimTcp, DeviceSettings) {
    Bytes expected{146};
    // The command and 14 settings bytes, all zero at the factory except bytes 5 and 6.
    expected.resize(15, 0);
    expected[1 + 5] = 99;
    expected[1 + 6] = 99;
    EXPECT_EQ(client->request({146}), expected);

    const Bytes block{1, 1, 1, 30, 20, 80, 90, 1, 0x93, 7, 8, 2, 0x21, 9};
    Bytes write{145};
    write.insert(write.end(), block.begin(), block.end());
    // The acknowledgement is the bare command, so the read below is what shows that the 14 bytes
    // were kept in their places.
    EXPECT_EQ(client->request(write), (Bytes{145}));
    Bytes read{146};
    read.insert(read.end(), block.begin(), block.end());
    EXPECT_EQ(client->request({146}), read);
}

TEST_F(SimTcp, RemoteLearningAnswersWhenTheKeyIsPressed) {
    // Sent without waiting for an answer, because the answer comes only with the key press.
    ASSERT_TRUE(client->send({96, 5}));
    EXPECT_FALSE(client->readFrame(200ms)) << "learning must not be answered before a key press";
    // Makes sure the command has been handled before the processor's state is looked at from this
    // thread.
    ASSERT_TRUE(processor->waitForCommand(96, 2000ms));
    EXPECT_EQ(processor->learningKey(), 5);

    EXPECT_TRUE(processor->pressRemoteKey(0x0A));
    auto frame = client->readFrame();
    ASSERT_TRUE(frame);
    // The answer holds the command, 0x5A, the key being learnt and the code of the pressed key.
    EXPECT_EQ(frame->message, (Bytes{96, 0x5A, 5, 0x0A}));
    // Zero means that no key is being learnt, which fits with key 0 being refused as a learning
    // request.
    EXPECT_EQ(processor->learningKey(), 0);
    EXPECT_FALSE(processor->pressRemoteKey(0x0B)) << "a second press is not a learning answer";

    // The table's 30 bytes follow the command. Its byte 0 becomes 0x5A, and key n has its code in
    // byte n, so key 5 is at message byte 6.
    Bytes table{98, 0x5A, 0, 0, 0, 0, 0x0A};
    table.resize(31, 0);
    EXPECT_EQ(client->request({98}), table);

    // Cancelled: acknowledged, the press goes nowhere, the table stays.
    ASSERT_TRUE(client->send({96, 7}));
    // The next frame to arrive is the answer to 97, so the cancelled learning of key 7 produced
    // none of its own.
    EXPECT_EQ(client->request({97}), (Bytes{97}));
    EXPECT_FALSE(processor->pressRemoteKey(0x33));
    EXPECT_EQ(client->request({98}), table);

    // Written whole and read back.
    Bytes written{99};
    for (int i = 0; i < 30; ++i) {
        // The codes run from 0x80 to 0x9D, all different, so a shifted or shortened table would
        // not compare equal.
        written.push_back(static_cast<uint8_t>(0x80 + i));
    }
    EXPECT_EQ(client->request(written), (Bytes{99}));
    written[0] = 98;
    EXPECT_EQ(client->request({98}), written);
}

TEST_F(SimTcp, RemoteLearningPressesTheKeyAfterTheDelay) {
    // SetUp() has already built a processor with a zero delay, so the new value takes effect only
    // through the restart.
    learnDelay = 100ms;
    startWith({}, {});
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->send({96, 12}));
    auto frame = client->readFrame(3000ms);
    ASSERT_TRUE(frame);
    // The start time was taken before the send, so the whole delay lies within the measured span.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 100ms);
    EXPECT_EQ(frame->message, (Bytes{96, 0x5A, 12, SimProcessor::AutoKeyCode(12)}));
    EXPECT_EQ(processor->remoteTable()[12], SimProcessor::AutoKeyCode(12));
}

TEST_F(SimTcp, ResetRestoresTheFactoryState) {
    // First the state is moved away from the factory: changed bytes in the working memory, the
    // same bytes stored in slot 3, and mode 3 as the current one. The three checks after the reset
    // undo these one by one.
    ASSERT_EQ(client->request(BlockWrite(49, 3000, {1, 2, 3})), BlockRead(49, 3000, 3));
    ASSERT_EQ(client->request({4, 3}), (Bytes{4, 3}));
    // 0xAA is the guard byte; with any doubt about it, see the refused requests, where 0x55 gets
    // an error instead.
    EXPECT_EQ(client->request({104, 0xAA}), (Bytes{104, 0xAA}));
    EXPECT_EQ(processor->paramMemory(), processor->factorySlot(0));
    EXPECT_EQ(processor->modeSlot(3), processor->factorySlot(3));
    EXPECT_EQ(processor->currentMode(), 0);
}

TEST_F(SimTcp, LogsEveryCommandInOrder) {
    // The read-all's opening, then a disconnect notice (which gets no answer).
    for (uint8_t command : {128, 127, 129, 126, 7}) {
        ASSERT_FALSE(client->request({command}).empty());
    }
    // This command gets no answer to wait for, so the test waits until the log holds six entries,
    // the five requests and this one.
    ASSERT_TRUE(client->send({138}));
    ASSERT_TRUE(processor->waitForLog(6, 2000ms));
    EXPECT_EQ(processor->commandLog(), (Bytes{128, 127, 129, 126, 7, 138}));
    // The command log keeps only the command bytes; the full log also has the channel and the
    // whole message.
    const auto log = processor->log();
    EXPECT_EQ(log.back().channel, 0x81);
    EXPECT_EQ(log.back().message, (Bytes{138}));
    EXPECT_FALSE(client->readFrame(100ms));
}

TEST(SimMemory, FactoryMemoryHoldsTheRecordLayout) {
    const ParamMemory memory = SimProcessor().paramMemory();
    // 232 records back to back from 1422, ending exactly at the end of the memory.
    size_t at = 1422;
    int records = 0;
    while (at < memory.size()) {
        // The count decides where the next record starts, so a zero here means the walk has lost
        // its place and its further steps would mean nothing.
        ASSERT_GT(memory[at + 2], 0) << "record at " << at;
        // Three header bytes and four bytes per value: a record with one value takes seven, so the
        // second record starts at 1429.
        at += 3 + 4 * size_t{memory[at + 2]};
        ++records;
    }
    EXPECT_EQ(at, 3518u);
    EXPECT_EQ(records, 232);
    // Channel 8's location gain pair (12, 29), six values, is the last output record: 2130 +
    // 153 x 7 + 126.
    EXPECT_EQ(Bytes(memory.begin() + 3327, memory.begin() + 3330), (Bytes{12, 29, 6}));
    // Factory defaults: band 0 of set 0 is 0 dB, 25 Hz, Q 1.414, type 1; the microphone
    // volume (1, 14) is 50, the float 0.5000001.
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 7),
              (Bytes{0x00, 0x96, 0x00, 0x19, 0x05, 0x86, 0x01}));
    EXPECT_EQ(Bytes(memory.begin() + 1492, memory.begin() + 1499),
              (Bytes{1, 14, 1, 0x3F, 0x00, 0x00, 0x02}));
    // The location block's reset bytes.
    const Bytes location{0x04, 0x04, 0x00, 0x00, 0x8A, 0x0A, 0x00, 0x0A, 0x0A, 0x0A,
                         0x8A, 0x8A, 0x00, 0x8A, 0x0A, 0x8A, 0x85, 0x00, 0x05, 0x00};
    EXPECT_EQ(Bytes(memory.begin() + 1390, memory.begin() + 1410), location);
}

// A stand-in for the home-automation side: answers every frame with its own bytes.
class EchoZwave : public SimZwaveHandler {
public:
    void handle(uint8_t channel, std::span<const uint8_t> message, HomeMemory& memory,
                SimLink& reply) override {
        // Leaves a trace in the home memory, so a test can see that the handler was given the
        // processor's own memory.
        memory[0] = message[0];
        reply.deliver(channel, message);
    }
};

TEST_F(SimTcp, ZwaveTrafficGoesToItsHandler) {
    processor->setZwaveHandler(std::make_unique<EchoZwave>());
    // Framed by hand because send() puts 0x81 in front, and this message has to go out on channel
    // 0x80.
    ASSERT_TRUE(client->sendRaw(Frame({0x80, 0x06})));
    auto frame = client->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->channel, 0x80);
    EXPECT_EQ(frame->message, (Bytes{0x06}));
    // Command 20 reaches the handler although it comes on the processor's channel.
    EXPECT_EQ(client->request({20, 0, 28, 28}), (Bytes{20, 0, 28, 28}));
    // The second message overwrote the 0x06 left by the first.
    EXPECT_EQ(processor->homeMemory()[0], 20);
}

TEST_F(SimTcp, ZwaveTrafficIsLeftToItsHandler) {
    // No handler is set in this test. Both kinds of message are still read and logged, but nobody
    // answers them.
    ASSERT_TRUE(client->sendRaw(Frame({0x80, 0x01, 0x03, 0x00, 0x02, 0xFE})));
    ASSERT_TRUE(client->send({20, 0, 28, 28}));
    EXPECT_FALSE(client->readFrame(200ms));
    ASSERT_TRUE(processor->waitForLog(2, 2000ms));
    EXPECT_EQ(processor->log()[0].channel, 0x80);
}

TEST_F(SimTcp, SendsHeartbeatsAndCountsEchoes) {
    heartbeat = 30ms;
    startWith({}, {});
    EXPECT_FALSE(client->readFrame(300ms));
    // In 300 ms about ten heartbeats are due; asking for two leaves room for a slow machine.
    EXPECT_GE(client->heartbeats(), 2);
    // Echoes travel back as the heartbeat's own four bytes, which the host counts.
    const auto deadline = std::chrono::steady_clock::now() + 2000ms;
    while (host->stats().heartbeatEchoes < 2 && std::chrono::steady_clock::now() < deadline) {
        // The client echoes a heartbeat while parsing, so it has to keep reading for the host to
        // get any echoes.
        client->readFrame(20ms);
    }
    EXPECT_GE(host->stats().heartbeatEchoes, 2u);
    // The echoes sent so far must not upset the host's framing of a normal command.
    EXPECT_EQ(client->request({127}), (Bytes{127, 20}));
}

TEST_F(SimTcp, DropsAClientThatStopsEchoing) {
    heartbeat = 20ms;
    SimHostOptions options;
    // Several heartbeat intervals long, so a few heartbeats go unanswered before the host gives
    // up.
    options.echoTimeout = 150ms;
    startWith({}, options);
    client->setEcho(false);
    EXPECT_TRUE(client->waitClosed(3000ms));
    EXPECT_TRUE(host->waitForClient(false, 2000ms));
}

TEST_F(SimTcp, TellsASecondClientItIsBusy) {
    RawClient second;
    ASSERT_TRUE(second.connect(host->port()));
    // The notice is plain text of 11 characters without a frame, so it has to be read raw.
    const Bytes notice = second.readRaw(11);
    EXPECT_EQ(std::string(notice.begin(), notice.end()), "ISCONNECTED");
    EXPECT_TRUE(second.waitClosed());
    EXPECT_EQ(host->stats().clientsRefused, 1u);

    // The first client is undisturbed; once it leaves, the next one is served.
    EXPECT_EQ(client->request({127}), (Bytes{127, 20}));
    client->disconnect();
    // The host has to notice that the first client has left before the third connects, or the
    // third would be refused as well.
    ASSERT_TRUE(host->waitForClient(false, 2000ms));
    RawClient third;
    ASSERT_TRUE(third.connect(host->port()));
    EXPECT_EQ(third.request({127}), (Bytes{127, 20}));
}

TEST_F(SimTcp, RefusesAnAddressThatIsNotIPv4) {
    SimHostOptions options;
    options.bindAddress = "localhost";
    // A second host on the same processor, used only for its failing start; the error text has to
    // name the address that was refused.
    SimTcpHost other(*processor, options);
    std::string error;
    EXPECT_FALSE(other.start(&error));
    EXPECT_NE(error.find("localhost"), std::string::npos);
}

}  // namespace
