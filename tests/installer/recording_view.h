// A view that keeps what the controller shows, answers questions with preset buttons and lets a
// test wait until something has been shown. Its methods run on the controller's user-interface
// thread; the test reads from its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "installer/installer_view.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace enqx::test {

class RecordingView : public InstallerView {
  public:
    void ShowButtons(const ButtonLayout& layout) override {
        Change([&] { layout_ = layout; });
    }
    void SetBar(BarId bar, const BarValues& values) override {
        Change([&] { bars_[bar] = values; });
    }
    void SetStatusLine(StatusLine line, const std::u16string& text, bool visible) override {
        Change([&] {
            lines_[line] = text;
            lineVisible_[line] = visible;
        });
    }
    void EnableMilestone(int index) override {
        Change([&] { milestones_.insert(index); });
    }
    void SetInstallFolder(const std::u16string& folder) override {
        Change([&] { folder_ = folder; });
    }
    void SetFreeSpaceLine(const std::u16string& text) override {
        Change([&] { freeSpace_ = text; });
    }
    int Ask(const Question& question) override {
        int answer = 0;
        Change([&] {
            questions_.push_back(question);
            const auto preset = answers_.find(question.text);
            answer = preset != answers_.end()               ? preset->second
                     : (question.buttons & 0xF) == MB_YESNO ? yesNoAnswer_
                                                            : DefaultAnswer(question.buttons);
        });
        return answer;
    }
    void OpenPage(const std::string& address) override {
        Change([&] { pages_.push_back(address); });
    }
    void Notify(InstallerNotice notice) override {
        Change([&] { notices_.push_back(notice); });
    }
    void EndProcess(int code) override {
        Change([&] { endCode_ = code; });
    }

    // The answer to every Yes/No question without an answer of its own (Yes unless set).
    void AnswerYesNo(int answer) {
        std::lock_guard guard(lock_);
        yesNoAnswer_ = answer;
    }
    // The answer to a question with this text.
    void Answer(const std::u16string& text, int answer) {
        std::lock_guard guard(lock_);
        answers_[text] = answer;
    }

    // Waits until `done` holds for the view (checked under its lock); false after `timeout`.
    bool WaitUntil(const std::function<bool(const RecordingView&)>& done,
                   std::chrono::seconds timeout = std::chrono::seconds(120)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return done(*this); });
    }
    bool WaitForNotice(InstallerNotice notice,
                       std::chrono::seconds timeout = std::chrono::seconds(120)) {
        return WaitUntil([notice](const RecordingView& view) { return view.HasNotice(notice); },
                         timeout);
    }

    // Readers: under the lock when used from the test thread, plain inside WaitUntil.
    template <class T>
    T Read(const std::function<T(const RecordingView&)>& read) const {
        std::lock_guard guard(lock_);
        return read(*this);
    }
    // What a failed wait reports: the questions asked, the notices and the status line.
    std::string Describe() const {
        std::lock_guard guard(lock_);
        std::string text = "questions:";
        for (const Question& question : questions_)
            text += " [" + Utf16ToUtf8(question.text) + "]";
        text += " notices:";
        for (InstallerNotice notice : notices_)
            text += " " + std::to_string(static_cast<int>(notice));
        const auto status = lines_.find(StatusLine::Status);
        if (status != lines_.end())
            text += " status: " + Utf16ToUtf8(status->second);
        return text;
    }
    // The player was told `text` both in a question and on the status line.
    bool ToldInQuestionAndStatus(const std::u16string& text) const {
        const auto status = lines_.find(StatusLine::Status);
        return status != lines_.end() && status->second == text &&
               std::any_of(questions_.begin(), questions_.end(),
                           [&](const Question& q) { return q.text == text; });
    }
    bool HasNotice(InstallerNotice notice) const {
        for (InstallerNotice seen : notices_) {
            if (seen == notice)
                return true;
        }
        return false;
    }

    ButtonLayout layout_;
    std::map<BarId, BarValues> bars_;
    std::map<StatusLine, std::u16string> lines_;
    std::map<StatusLine, bool> lineVisible_;
    std::set<int> milestones_;
    std::u16string folder_;
    std::u16string freeSpace_;
    std::vector<Question> questions_;
    std::vector<std::string> pages_;
    std::vector<InstallerNotice> notices_;
    int endCode_ = -1;

  private:
    static int DefaultAnswer(unsigned buttons) {
        switch (buttons & 0xF) {
            case MB_OKCANCEL:
                return IDCANCEL;
            case MB_YESNO:
                return IDYES;
            default:
                return IDOK;
        }
    }
    template <class F>
    void Change(F&& change) {
        std::lock_guard guard(lock_);
        change();
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::u16string, int> answers_;
    int yesNoAnswer_ = IDYES;
};

}  // namespace enqx::test
