/*
 * Checks Ui's line output. say and ok write to out, while failed writes the failure word, the
 * message and a blank line to err. Status words can be replaced, and text from services is escaped
 * while the Ui's own colours stay. HeldLines delays flushing until the stream flushes or the
 * holder ends.
 */
#include "terminal/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/colors.h"
#include "terminal/output_stream.h"

namespace {

using terminal::Colors;
using terminal::Ui;

TEST(Ui, SayFailedAndOk) {
  terminal::StringOutputStream out, err;
  // The fourth argument replaces the ok and failure words.
  Ui ui(out, err, Colors(false), {"OK", "ECHEC"});
  ui.say("100%");
  ui.ok();
  ui.failed("x");
  EXPECT_EQ(out.str(), "100%\nOK\n");
  EXPECT_EQ(err.str(), "ECHEC\nx\n\n");
}

TEST(Ui, ColouredStatusWords) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(true));
  ui.ok();
  ui.failed("m");
  // Green bold for ok, red bold for the failure word and cyan bold for entity names, each closed
  // by a reset.
  EXPECT_EQ(out.str(), "\x1b[32;1mOK\x1b[0m\n");
  EXPECT_EQ(err.str(), "\x1b[31;1mFAILED\x1b[0m\nm\n\n");
  EXPECT_EQ(ui.entityName("id"), "\x1b[36;1mid\x1b[0m");
}

TEST(Ui, HeldLinesWaitForTheirHoldersFlush) {
  // write only collects text in pending, and flush moves it to written, so written shows what
  // reached the reader.
  struct Counting : terminal::OutputStream {
    void write(std::string_view text) override { pending += text; }
    void flush() override {
      written += pending;
      pending.clear();
    }
    std::string pending, written;
  } out;
  terminal::StringOutputStream err;
  Ui ui(out, err, Colors(false));
  {
    // While held, say does not flush. Lines reach written only when the stream itself is flushed,
    // and ending the holder flushes the rest.
    terminal::HeldLines held(ui);
    ui.say("one");
    ui.say("two");
    EXPECT_EQ(out.written, "");
    out.flush();
    ui.say("three");
    EXPECT_EQ(out.written, "one\ntwo\n");
  }
  EXPECT_EQ(out.written, "one\ntwo\nthree\n");
  // Without a holder, each say is flushed at once.
  ui.say("four");
  EXPECT_EQ(out.written, "one\ntwo\nthree\nfour\n");
}

TEST(Ui, ServiceTextIsShownEscapedWhereverItIsPrinted) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(true));
  // entityName escapes the sequence inside the name but keeps its own colour around it.
  ui.say("Name '" + ui.entityName("a\x1b[2Jb") + "'");
  ui.failed("bad\x1b]0;x\x07");
  // errorText adds no newline of its own; the trailing newline is kept and DEL is escaped.
  ui.errorText("raw\x7f\n");
  EXPECT_EQ(out.str(), "Name '\x1b[36;1ma\\x1b[2Jb\x1b[0m'\n");
  EXPECT_EQ(err.str(),
            "\x1b[31;1mFAILED\x1b[0m\nbad\\x1b]0;x\\x07\n\nraw\\x7f\n");
}

}  // namespace
