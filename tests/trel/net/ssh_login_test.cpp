#include <sys/socket.h>

#include <filesystem>

#include "odd_ssh_server.h"
#include "seam/seam.h"
#include "ssh_failure.h"
#include "sshd.h"

namespace net_test {
namespace {

using trel_seam::SshStep;
using trel_seam::SshTarget;

class SshLogin : public testing::Test {
 protected:
  /// What `id -un` answers on a connection to `target`.
  std::string LogIn(const SshTarget& target) {
    return RunOver(*trel_seam::MakeSsh(sshd_.conf())->Connect(target), "id -un").output;
  }
  CaughtSsh Refusal(const SshTarget& target) {
    return SshFailureOf([&] { LogIn(target); });
  }

  Sshd sshd_;
  SshTarget target_ = sshd_.target();
};

TEST_F(SshLogin, TakesAKeyAsAPath) {
  EXPECT_EQ(LogIn(target_), "root\n");
}

TEST_F(SshLogin, TakesAKeyAsText) {
  target_.key = ReadFile(sshd_.key_file());
  EXPECT_EQ(LogIn(target_), "root\n");
}

TEST_F(SshLogin, TakesAKeyTextThatTravelledThroughAForm) {
  const auto text = ReadFile(sshd_.key_file());
  target_.key.clear();
  for (const char c : text.substr(0, text.size() - 1))
    target_.key += c == '\n' ? "\r\n" : std::string(1, c);
  EXPECT_EQ(LogIn(target_), "root\n");
}

TEST_F(SshLogin, TakesAKeyOfTheOldFormat) {
  const auto path = sshd_.scratch().Path("rsa");
  MakeKey(path, "-t rsa -b 2048 -m PEM -N ''");
  std::filesystem::copy(path + ".pub", sshd_.scratch().Path("authorized_keys"),
                        std::filesystem::copy_options::overwrite_existing);
  target_.key = path;
  EXPECT_EQ(LogIn(target_), "root\n");
}

TEST_F(SshLogin, TakesAnEncryptedKeyWithItsPassphrase) {
  Shell("ssh-keygen -q -p -N 'pass phrase' -f " + sshd_.key_file());
  target_.passphrase = "pass phrase";
  EXPECT_EQ(LogIn(target_), "root\n");
}

TEST_F(SshLogin, RefusesAnEncryptedKeyWithoutAPassphrase) {
  for (const auto* options : {"-t ed25519 -N secret", "-t rsa -b 2048 -m PEM -N secret"}) {
    target_.key = sshd_.scratch().Path("locked");
    MakeKey(target_.key, options);
    const auto failure = Refusal(target_);
    EXPECT_EQ(failure.step, SshStep::kKey);
    EXPECT_EQ(failure.text,
              "private key " + target_.key + ": it is encrypted and needs a passphrase");
  }
}

TEST_F(SshLogin, RefusesAnEncryptedKeyWithAnotherPassphrase) {
  Shell("ssh-keygen -q -p -N right -f " + sshd_.key_file());
  target_.passphrase = "hunter2";
  const auto failure = Refusal(target_);
  EXPECT_EQ(failure.step, SshStep::kKey);
  EXPECT_EQ(failure.text,
            "private key " + target_.key + ": malformed, or another passphrase is needed");
}

TEST_F(SshLogin, NamesAKeyThatIsNotThere) {
  target_.key = sshd_.scratch().Path("none");
  const auto failure = Refusal(target_);
  EXPECT_EQ(failure.step, SshStep::kKey);
  EXPECT_EQ(failure.text, "private key " + target_.key + ": no such file or directory");
}

TEST_F(SshLogin, NamesAFileThatIsNoKey) {
  target_.key = sshd_.scratch().Write("text", "no key at all\n");
  EXPECT_EQ(Refusal(target_).text,
            "private key " + target_.key + ": malformed, or another passphrase is needed");
  target_.key = sshd_.scratch().Path("");
  EXPECT_EQ(Refusal(target_).step, SshStep::kKey);
}

TEST_F(SshLogin, ShowsNothingOfAMalformedKeyText) {
  target_.key = "-----BEGIN OPENSSH PRIVATE KEY-----\nhunter2\n-----END OPENSSH PRIVATE KEY-----\n";
  const auto failure = Refusal(target_);
  EXPECT_EQ(failure.step, SshStep::kKey);
  EXPECT_EQ(failure.text, "the given private key: malformed, or another passphrase is needed");
}

TEST_F(SshLogin, SaysWhatTheHostOffersWhenItRefusesAKey) {
  target_.key = sshd_.scratch().Path("other");
  MakeKey(target_.key);
  const auto failure = Refusal(target_);
  EXPECT_EQ(failure.step, SshStep::kAuth);
  EXPECT_EQ(failure.text.find("root@" + sshd_.place() +
                              ": login refused, the host offers publickey, password"),
            0U)
      << failure.text;
}

TEST(SshPassword, IsRefusedByARealHost) {
  // Without the delay that the system's own modules put behind a wrong password.
  const Sshd sshd("UsePAM no\nKbdInteractiveAuthentication no");
  auto target = sshd.target();
  target.by_key = false;
  target.password = "hunter2";
  const auto failure = SshFailureOf([&] { trel_seam::MakeSsh(sshd.conf())->Connect(target); });
  EXPECT_EQ(failure.step, SshStep::kAuth);
  EXPECT_EQ(failure.text,
            "root@" + sshd.place() + ": login refused, the host offers publickey, password");
}

TEST(SshPassword, LogsIn) {
  const OddSshServer server({});
  EXPECT_NE(server.Connect(), nullptr);
}

TEST(SshPassword, AnswersWhatTheHostAsksOnTheKeyboard) {
  OddSshServer::Manner manner;
  manner.methods = SSH_AUTH_METHOD_INTERACTIVE;
  const OddSshServer server(manner);
  EXPECT_NE(server.Connect(), nullptr);
}

TEST(SshPassword, IsTriedOnTheKeyboardWhenItWasRefusedOtherwise) {
  OddSshServer::Manner manner;
  manner.methods = SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE;
  const OddSshServer server(manner);
  const auto failure = SshFailureOf([&] { server.Connect("hunter2"); });
  EXPECT_EQ(failure.step, SshStep::kAuth);
  EXPECT_EQ(failure.text, "alice@" + server.place() +
                              ": login refused, the host offers password, keyboard-interactive");
}

TEST(SshPassword, IsOfNoUseWhereTheHostOffersOtherWays) {
  OddSshServer::Manner manner;
  manner.methods = SSH_AUTH_METHOD_HOSTBASED | SSH_AUTH_METHOD_GSSAPI_MIC;
  const OddSshServer server(manner);
  EXPECT_EQ(
      SshFailureOf([&] { server.Connect(); }).text,
      "alice@" + server.place() + ": login refused, the host offers hostbased, gssapi-with-mic");
}

TEST(SshPassword, IsNotEnoughWhereTheHostWantsAFurtherStep) {
  OddSshServer::Manner manner;
  manner.wants_more = true;
  const OddSshServer server(manner);
  const auto failure = SshFailureOf([&] { server.Connect(); });
  EXPECT_EQ(failure.step, SshStep::kAuth);
  EXPECT_EQ(failure.text.find("alice@" + server.place() + ": a further login step is required: "),
            0U)
      << failure.text;
}

TEST(SshPassword, IsLostWhenTheHostHangsUpOnIt) {
  OddSshServer::Manner manner;
  manner.hangs_up = true;
  const OddSshServer server(manner);
  const auto failure = SshFailureOf([&] { server.Connect("hunter2"); });
  EXPECT_EQ(failure.step, SshStep::kLost);
  EXPECT_EQ(failure.text.find(server.place() + ": connection lost: "), 0U) << failure.text;
}

}  // namespace
}  // namespace net_test
