// The engine stand-in's typed attributes, through the facade, as a toy driver uses them: one
// table of cases run for each of the six types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hxivi/IviWrapper.h"
#include "ivi_standin.h"
#include "zr9test/engine_configuration.h"

namespace {

using hxivi::IviWrapper;

// Ids under which open() adds the attributes; the flags passed there give each one its behaviour.
constexpr ViAttr kMulti = 1200101;
constexpr ViAttr kSingle = 1200102;
constexpr ViAttr kHidden = 1200103;      // not user-readable
constexpr ViAttr kFixed = 1200104;       // not user-writable
constexpr ViAttr kSimulated = 1200105;   // callbacks also while simulating
constexpr ViAttr kNeverCached = 1200106;
constexpr ViAttr kOtherType = 1200107;   // always Real64, or Int32 for the Real64 run
constexpr ViAttr kCoercedByInstrument = 1200108;  // multi-channel, its value set by the instrument

// One callback run, with the channel name as the engine passed it, which can differ from the name
// the test used.
struct Call {
    bool write;
    std::string channel;
    ViAttr id;
};

// What the callbacks saw, and what they answer.
struct Recorder {
    // Kept in order of arrival, so a test can tell by index which access caused which callback.
    std::vector<Call> calls;
    // The status the callbacks return. A test makes it negative to play a refusing instrument and
    // sets it back to 0 before the next access that should succeed.
    ViStatus answer = 0;
    // Counted up before the answer is built, and also when the read then fails. It shows whether a
    // value came from a callback or from the cache.
    int readsAnswered = 0;
};
// Global because the callbacks are static functions whose arguments carry no test object; open()
// resets it, so nothing is carried from one test to the next.
Recorder recorder;

// Gives the test bodies one set of names for the facade calls, callbacks and sample values of a
// type. The general template has no definition, so a type without its own specialisation does not
// compile.
template <typename T>
struct Kind;

template <>
struct Kind<ViInt32> {
    static constexpr const char* name = "Int32";
    static ViInt32 first() { return 11; }
    static ViInt32 second() { return -22; }
    // Depends only on the present count, so a test can call it after a read to get the value that
    // read answered: 1001 after the first, 1002 after the second.
    static ViInt32 fromRead() { return 1000 + recorder.readsAnswered; }
    // Registers read and write below as the attribute's callbacks; the tests reach them only
    // through the engine, by way of set and get.
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViInt32(id, "A", 0, flags, read, write, nullptr, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViInt32 v) {
        // With 1 as the last argument a failure comes back as a status, which is what the refusal
        // cases compare.
        return w.SetAttributeViInt32(ch, id, opt, v, 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViInt32 v) {
        return w.CheckAttributeViInt32(ch, id, opt, v, 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViInt32& v) {
        return w.GetAttributeViInt32(ch, id, opt, &v, 1);
    }
    static ViStatus read(ViSession, ViSession io, ViConstString ch, ViAttr id, ViInt32* v) {
        recorder.calls.push_back({false, ch, id});
        // No test gives the engine an I/O session, so the callback has to receive 0.
        EXPECT_EQ(io, 0u);
        ++recorder.readsAnswered;
        *v = fromRead();
        return recorder.answer;
    }
    // The value is not recorded; tests check it by reading the attribute back.
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViInt32) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

template <>
struct Kind<ViReal64> {
    static constexpr const char* name = "Real64";
    static ViReal64 first() { return 1.5; }
    static ViReal64 second() { return -2.25; }
    // This and the two samples above are exact in binary floating point, so the tests can compare
    // with EXPECT_EQ and need no tolerance.
    static ViReal64 fromRead() { return 1000.5 + recorder.readsAnswered; }
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViReal64(id, "A", 0.0, flags, read, write, nullptr, 0, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViReal64 v) {
        return w.SetAttributeViReal64(ch, id, opt, v, 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViReal64 v) {
        return w.CheckAttributeViReal64(ch, id, opt, v, 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViReal64& v) {
        return w.GetAttributeViReal64(ch, id, opt, &v, 1);
    }
    static ViStatus read(ViSession, ViSession, ViConstString ch, ViAttr id, ViReal64* v) {
        recorder.calls.push_back({false, ch, id});
        ++recorder.readsAnswered;
        *v = fromRead();
        return recorder.answer;
    }
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViReal64) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

// Uses std::string as the value type so that comparisons look at the characters and not at
// pointers; the facade still gets C strings.
template <>
struct Kind<std::string> {
    static constexpr const char* name = "String";
    static std::string first() { return "first"; }
    static std::string second() { return "second value"; }
    static std::string fromRead() { return "read " + std::to_string(recorder.readsAnswered); }
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViString(id, "A", "", flags, read, write, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, const std::string& v) {
        return w.SetAttributeViString(ch, id, opt, v.c_str(), 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, const std::string& v) {
        return w.CheckAttributeViString(ch, id, opt, v.c_str(), 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, std::string& v) {
        ViChar buffer[64] = {};
        const ViStatus status = w.GetAttributeViString(ch, id, opt, sizeof buffer, buffer, 1);
        // A positive status is the size the engine needs, as SizeProtocol shows, and would mean
        // cut-off text, so v changes only on 0.
        if (status == 0) v = buffer;
        return status;
    }
    // Answers through the engine, as a driver's string read callback does.
    static ViStatus read(ViSession vi, ViSession, ViConstString ch, ViAttr id, const ViConstString*) {
        recorder.calls.push_back({false, ch, id});
        ++recorder.readsAnswered;
        // A refusing read hands the engine no value, yet it has already been recorded and counted,
        // as with the other types.
        if (recorder.answer < 0) return recorder.answer;
        // The last parameter points to a const pointer and cannot carry the answer out. The text
        // goes in through a facade made for the session the callback was called with.
        EXPECT_EQ(IviWrapper(vi).SetValInStringCallback(id, fromRead().c_str(), 1), 0);
        return recorder.answer;
    }
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViConstString) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

template <>
struct Kind<ViBoolean> {
    static constexpr const char* name = "Boolean";
    static ViBoolean first() { return VI_TRUE; }
    // Equal to the default given in add. In the simulation test, where unmarked attributes answer
    // with their default, only first() shows that a write was kept.
    static ViBoolean second() { return VI_FALSE; }
    // Odd reads answer 1 and even reads 0. Two reads can therefore give equal values, and the
    // tests check readsAnswered as well as the value.
    static ViBoolean fromRead() { return static_cast<ViBoolean>(recorder.readsAnswered % 2); }
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViBoolean(id, "A", VI_FALSE, flags, read, write, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViBoolean v) {
        return w.SetAttributeViBoolean(ch, id, opt, v, 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViBoolean v) {
        return w.CheckAttributeViBoolean(ch, id, opt, v, 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViBoolean& v) {
        return w.GetAttributeViBoolean(ch, id, opt, &v, 1);
    }
    static ViStatus read(ViSession, ViSession, ViConstString ch, ViAttr id, ViBoolean* v) {
        recorder.calls.push_back({false, ch, id});
        ++recorder.readsAnswered;
        *v = fromRead();
        return recorder.answer;
    }
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViBoolean) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

template <>
struct Kind<ViSession> {
    static constexpr const char* name = "Session";
    // The sample sessions are plain numbers that are stored and compared; no test opens or uses
    // them as sessions.
    static ViSession first() { return 77; }
    static ViSession second() { return 88; }
    // Starts at 501, so a value from the callback cannot be taken for one of the written samples
    // 77 and 88.
    static ViSession fromRead() { return 500u + static_cast<ViSession>(recorder.readsAnswered); }
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViSession(id, "A", 0, flags, read, write, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViSession v) {
        return w.SetAttributeViSession(ch, id, opt, v, 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViSession v) {
        return w.CheckAttributeViSession(ch, id, opt, v, 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViSession& v) {
        return w.GetAttributeViSession(ch, id, opt, &v, 1);
    }
    static ViStatus read(ViSession, ViSession, ViConstString ch, ViAttr id, ViSession* v) {
        recorder.calls.push_back({false, ch, id});
        ++recorder.readsAnswered;
        *v = fromRead();
        return recorder.answer;
    }
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViSession) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

// Only the addresses of the elements are used, never their contents. Static storage keeps the
// addresses valid throughout the run.
int addrTargets[64];

template <>
struct Kind<ViAddr> {
    static constexpr const char* name = "Addr";
    static ViAddr first() { return &addrTargets[1]; }
    static ViAddr second() { return &addrTargets[2]; }
    // The remainder keeps the index between 10 and 59, inside the array and apart from elements 1
    // and 2, which the tests write. The first read answers element 11.
    static ViAddr fromRead() { return &addrTargets[10 + recorder.readsAnswered % 50]; }
    static ViStatus add(IviWrapper& w, ViAttr id, ViInt32 flags) {
        return w.AddAttributeViAddr(id, "A", nullptr, flags, read, write, 1);
    }
    static ViStatus set(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViAddr v) {
        return w.SetAttributeViAddr(ch, id, opt, v, 1);
    }
    static ViStatus check(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViAddr v) {
        return w.CheckAttributeViAddr(ch, id, opt, v, 1);
    }
    static ViStatus get(IviWrapper& w, ViConstString ch, ViAttr id, ViInt32 opt, ViAddr& v) {
        return w.GetAttributeViAddr(ch, id, opt, &v, 1);
    }
    static ViStatus read(ViSession, ViSession, ViConstString ch, ViAttr id, ViAddr* v) {
        recorder.calls.push_back({false, ch, id});
        ++recorder.readsAnswered;
        *v = fromRead();
        return recorder.answer;
    }
    static ViStatus write(ViSession, ViSession, ViConstString ch, ViAttr id, ViAddr) {
        recorder.calls.push_back({true, ch, id});
        return recorder.answer;
    }
};

// A toy driver session: channels c0 and c1, "src" a virtual name of c0, and the attributes of
// the table, all of the type under test.
template <typename T>
class EngineAttributes : public ::testing::Test {
protected:
    using Ops = Kind<T>;

    // Called first by each test of the fixture, with the options that test needs. The session must
    // exist before facade_ can be bound to it, and the channel table and attributes are then added
    // through that facade.
    void open(const char* options) {
        recorder = Recorder();
        ASSERT_EQ(IviWrapper(0).SpecificDriverNew("toy", options, &vi_, 0), 0);
        facade_ = IviWrapper(vi_);
        ASSERT_EQ(facade_.BuildChannelTable("c0,c1", VI_FALSE, nullptr, 0), 0);
        ASSERT_EQ(Ops::add(facade_, kMulti, IVI_VAL_MULTI_CHANNEL), 0);
        ASSERT_EQ(Ops::add(facade_, kSingle, 0), 0);
        ASSERT_EQ(Ops::add(facade_, kHidden, IVI_VAL_NOT_USER_READABLE), 0);
        ASSERT_EQ(Ops::add(facade_, kFixed, IVI_VAL_NOT_USER_WRITABLE), 0);
        ASSERT_EQ(Ops::add(facade_, kSimulated, IVI_VAL_USE_CALLBACKS_FOR_SIMULATION), 0);
        ASSERT_EQ(Ops::add(facade_, kNeverCached, IVI_VAL_NEVER_CACHE), 0);
        ASSERT_EQ(Ops::add(facade_, kCoercedByInstrument, IVI_VAL_MULTI_CHANNEL | IVI_VAL_COERCEABLE_ONLY_BY_INSTR), 0);
        // Added without callbacks, so the wrong-type cases cannot add anything to the recorded
        // calls.
        if constexpr (std::is_same_v<T, ViReal64>) {
            ASSERT_EQ(facade_.AddAttributeViInt32(kOtherType, "B", 0, 0, nullptr, nullptr, nullptr, 1), 0);
        } else {
            ASSERT_EQ(facade_.AddAttributeViReal64(kOtherType, "B", 0, 0, nullptr, nullptr, nullptr, 0, 1), 0);
        }
        // Tests count calls from index 0, so whatever the setup may have recorded is dropped.
        recorder.calls.clear();
    }
    void TearDown() override {
        // vi_ is still 0 if no session was created, and then there is nothing to dispose of.
        if (vi_ != 0) facade_.Dispose(1);
    }

    // Built together with the fixture, and so before open() creates the session. The tests that
    // use "src" depend on this mapping to "c0".
    const zr9test::EngineConfiguration configuration_{R"({"virtualChannels": {"src": "c0"}})"};
    ViSession vi_ = 0;
    // Bound to no session until open() replaces it.
    IviWrapper facade_{0};
};

using AttributeTypes = ::testing::Types<ViInt32, ViReal64, std::string, ViBoolean, ViSession, ViAddr>;
// Each TYPED_TEST below is compiled and run once per listed type, with TypeParam as the value type
// and Ops as its Kind.
TYPED_TEST_SUITE(EngineAttributes, AttributeTypes);

TYPED_TEST(EngineAttributes, ValuesPerChannelAndCallbacksWithTheDriverChannelName) {
    using K = typename TestFixture::Ops;
    this->open("");
    IviWrapper& w = this->facade_;
    // The two channels get different values, so a value shared between them would show in the
    // reads below.
    ASSERT_EQ(K::set(w, "c0", kMulti, 0, K::first()), 0);
    ASSERT_EQ(K::set(w, "c1", kMulti, 0, K::second()), 0);
    TypeParam value{};
    EXPECT_EQ(K::get(w, "c0", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::first());
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::second());
    // A virtual name reaches the callback as its driver name, and shares the driver name's value.
    ASSERT_EQ(K::set(w, "src", kMulti, 0, K::second()), 0);
    EXPECT_EQ(K::get(w, "c0", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::second());
    // Three writes make three calls. The reads in between add none because the written values are
    // answered from the cache, so index 2 is the write through "src".
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].channel, "c0");
    EXPECT_EQ(recorder.calls[1].channel, "c1");
    EXPECT_EQ(recorder.calls[2].channel, "c0");
    EXPECT_TRUE(recorder.calls[2].write);

    // Not multi-channel: one value, and the callbacks get "" whatever the caller named.
    ASSERT_EQ(K::set(w, "c1", kSingle, 0, K::first()), 0);
    // "zz" is not in the channel table. It is accepted here because the attribute has a single
    // value; the next test shows the same name refused for kMulti.
    ASSERT_EQ(K::set(w, "zz", kSingle, 0, K::second()), 0);
    EXPECT_EQ(K::get(w, "c0", kSingle, 0, value), 0);
    EXPECT_EQ(value, K::second());
    // Indices 3 and 4 are the two kSingle writes; the read after them came from the cache and
    // added no call.
    EXPECT_EQ(recorder.calls[3].channel, "");
    EXPECT_EQ(recorder.calls[4].channel, "");
}

TYPED_TEST(EngineAttributes, RefusalsLeaveTheCacheAsItWas) {
    using K = typename TestFixture::Ops;
    this->open("");
    IviWrapper& w = this->facade_;
    TypeParam value{};
    struct Case {
        const char* what;
        ViStatus status;
        ViStatus expected;
    };
    ASSERT_EQ(K::set(w, "c0", kMulti, 0, K::first()), 0);
    const std::size_t callsBefore = recorder.calls.size();
    // The calls run while the array is being built, from top to bottom as a braced list
    // guarantees. All of them are done before the loop compares the first status.
    const Case cases[] = {
        {"empty channel", K::set(w, "", kMulti, 0, K::second()), IVI_STANDIN_CHANNEL_NAME_REQUIRED},
        {"null channel", K::get(w, nullptr, kMulti, 0, value), IVI_STANDIN_CHANNEL_NAME_REQUIRED},
        {"unknown channel", K::set(w, "zz", kMulti, 0, K::second()), IVI_STANDIN_UNKNOWN_CHANNEL_NAME},
        {"unknown channel read", K::get(w, "zz", kMulti, 0, value), IVI_STANDIN_UNKNOWN_CHANNEL_NAME},
        {"wrong type", K::get(w, "", kOtherType, 0, value), IVI_STANDIN_WRONG_TYPE},
        {"wrong type check", K::check(w, "", kOtherType, 0, K::first()), IVI_STANDIN_WRONG_TYPE},
        {"no such attribute", K::get(w, "", 1299999, 0, value), IVI_STANDIN_ATTRIBUTE_NOT_FOUND},
        {"user read of not-readable", K::get(w, "", kHidden, IVI_VAL_DIRECT_USER_CALL, value),
         IVI_STANDIN_NOT_USER_READABLE},
        {"user write of not-writable", K::set(w, "", kFixed, IVI_VAL_DIRECT_USER_CALL, K::second()),
         IVI_STANDIN_NOT_USER_WRITABLE},
        {"user check of not-writable", K::check(w, "", kFixed, IVI_VAL_DIRECT_USER_CALL, K::second()),
         IVI_STANDIN_NOT_USER_WRITABLE},
        {"driver read of not-user-readable", K::get(w, "", kHidden, 0, value), 0},
        {"driver write of not-user-writable", K::set(w, "", kFixed, 0, K::second()), 0},
        {"user write of writable", K::set(w, "", kSingle, IVI_VAL_DIRECT_USER_CALL, K::second()), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << K::name << ": " << c.what;
    // These are the driver's read of kHidden, its write of kFixed and the user's write of kSingle.
    // With the one write made before the table, the total goes from 1 to 4.
    EXPECT_EQ(recorder.calls.size(), callsBefore + 3);  // only the three accepted calls reached callbacks
    EXPECT_EQ(K::get(w, "c0", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::first());

    // A refusing write callback leaves the cache as it was.
    recorder.answer = static_cast<ViStatus>(0xBFFA5002);
    // Unlike the refusals in the table, this write does reach the callback, and the engine has to
    // hand back its status unchanged.
    EXPECT_EQ(K::set(w, "c0", kMulti, 0, K::second()), recorder.answer);
    recorder.answer = 0;
    // The value shows that no callback ran: for Int32 the cache gives 11, while a read callback
    // would now answer 1002.
    EXPECT_EQ(K::get(w, "c0", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::first());
}

TYPED_TEST(EngineAttributes, ReadCallbacksFillTheCacheAndNeverCachedOnesRunOnEveryRead) {
    using K = typename TestFixture::Ops;
    this->open("");
    IviWrapper& w = this->facade_;
    TypeParam value{};
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::fromRead());
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), 0);  // cached now
    EXPECT_EQ(recorder.readsAnswered, 1);
    EXPECT_EQ(K::get(w, "", kNeverCached, 0, value), 0);
    EXPECT_EQ(K::get(w, "", kNeverCached, 0, value), 0);
    // One read of kMulti and two of kNeverCached; the repeated kMulti read added nothing.
    EXPECT_EQ(recorder.readsAnswered, 3);
    EXPECT_EQ(value, K::fromRead());
    // Invalidation makes the next read ask the callback again.
    EXPECT_EQ(w.InvalidateAllAttributes(1), 0);
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), 0);
    EXPECT_EQ(recorder.readsAnswered, 4);
    // A failing read callback leaves the cache empty and gives its status.
    EXPECT_EQ(w.InvalidateAttribute("c1", kMulti, 1), 0);
    // The invalidation above is needed for this step: with a value still cached, the failing
    // callback would not run.
    recorder.answer = static_cast<ViStatus>(0xBFFA5003);
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), recorder.answer);
    recorder.answer = 0;
    EXPECT_EQ(K::get(w, "c1", kMulti, 0, value), 0);
    // The failed read was number 5 and the repeat number 6. Had the failure filled the cache, the
    // count would have stayed at 5.
    EXPECT_EQ(recorder.readsAnswered, 6);
}

TYPED_TEST(EngineAttributes, AValueOnlyTheInstrumentCoercesIsReadBackFromIt) {
    using K = typename TestFixture::Ops;
    this->open("");
    IviWrapper& w = this->facade_;
    TypeParam value{};
    // The write reaches the instrument but is not kept: the next read asks the instrument.
    ASSERT_EQ(K::set(w, "c0", kCoercedByInstrument, 0, K::first()), 0);
    ASSERT_EQ(K::set(w, "c1", kCoercedByInstrument, 0, K::second()), 0);
    // "src" and "c0" share one value, so this read asks for "c0" and also fills the cache for the
    // later read by that name.
    EXPECT_EQ(K::get(w, "src", kCoercedByInstrument, 0, value), 0);
    EXPECT_EQ(value, K::fromRead());
    EXPECT_EQ(recorder.readsAnswered, 1);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_TRUE(recorder.calls[1].write);
    EXPECT_FALSE(recorder.calls[2].write);
    EXPECT_EQ(recorder.calls[2].channel, "c0");
    // What the instrument answered is cached like any read.
    const TypeParam answered = value;
    EXPECT_EQ(K::get(w, "c0", kCoercedByInstrument, 0, value), 0);
    // Compared with the saved copy because get overwrites value.
    EXPECT_EQ(value, answered);
    EXPECT_EQ(recorder.readsAnswered, 1);
    // The other channel's write dropped only its own value.
    EXPECT_EQ(K::get(w, "c1", kCoercedByInstrument, 0, value), 0);
    // "c1" has been written but not read, so its first read has to go to the callback and raises
    // the count from 1 to 2.
    EXPECT_EQ(recorder.readsAnswered, 2);
    // A refused write leaves the cached answer in place.
    recorder.answer = static_cast<ViStatus>(0xBFFA5002);
    EXPECT_EQ(K::set(w, "c0", kCoercedByInstrument, 0, K::second()), recorder.answer);
    recorder.answer = 0;
    EXPECT_EQ(K::get(w, "c0", kCoercedByInstrument, 0, value), 0);
    EXPECT_EQ(value, answered);
    // An accepted write would have dropped the value and led to a third read. For Boolean that
    // read would answer 1 again, the same as the saved value, so only the count tells the two
    // apart.
    EXPECT_EQ(recorder.readsAnswered, 2);
}

TYPED_TEST(EngineAttributes, WhileSimulatingOnlyAttributesMarkedForItRunTheirCallbacks) {
    using K = typename TestFixture::Ops;
    this->open("Simulate=True");
    IviWrapper& w = this->facade_;
    TypeParam value{};
    // The write goes into the cache although no callback runs, which is why "c0" reads back
    // first() below while "c1" still has the default.
    ASSERT_EQ(K::set(w, "c0", kMulti, 0, K::first()), 0);
    ASSERT_EQ(K::get(w, "c1", kMulti, 0, value), 0);  // no callback: the default
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(K::get(w, "c0", kMulti, 0, value), 0);
    EXPECT_EQ(value, K::first());
    ASSERT_EQ(K::set(w, "", kSimulated, 0, K::second()), 0);
    // The three kMulti accesses left no call, so the only entry is the kSimulated write.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].write);
    EXPECT_EQ(recorder.calls[0].id, kSimulated);
}

// Covers how a string read reports its size. A positive status is the number of bytes needed
// including the NUL, 6 for "hello", and not a failure; 0 means the whole text was copied.
TEST(EngineAttributeStrings, SizeProtocol) {
    ViSession vi = 0;
    ASSERT_EQ(IviWrapper(0).SpecificDriverNew("toy", "", &vi, 0), 0);
    IviWrapper w(vi);
    ASSERT_EQ(w.AddAttributeViString(kSingle, "LABEL", "hello", 0, nullptr, nullptr, 0), 0);
    struct Case {
        ViInt32 size;
        bool withBuffer;
        ViStatus expected;
        const char* text;  // what the buffer holds afterwards
    };
    // Size 3 leaves room for "he" and the NUL, and size 1 for the NUL alone. A null buffer gets 6
    // even with size 10, which would be enough. Size -1 copies without a limit, so the caller's
    // buffer must be large enough.
    const Case cases[] = {
        {0, true, 6, "untouched"}, {10, false, 6, nullptr}, {3, true, 6, "he"},
        {1, true, 6, ""},          {6, true, 0, "hello"},   {-1, true, 0, "hello"},
    };
    // The buffer is filled anew for each case, so finding "untouched" afterwards proves that size
    // 0 wrote nothing, not even a NUL.
    for (const auto& c : cases) {
        ViChar buffer[16];
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(w.GetAttributeViString("", kSingle, 0, c.size, c.withBuffer ? buffer : nullptr, 0), c.expected)
            << c.size;
        // A null text marks the case that passes no buffer, where there is nothing to compare.
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text) << c.size;
        }
    }
    w.Dispose(1);
}

}  // namespace
