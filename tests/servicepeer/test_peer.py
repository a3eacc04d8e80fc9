"""Tests of the local account-service peer, over loopback HTTPS."""

import hashlib
import http.client
import os
import secrets
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import peerclient as pc  # noqa: E402
from peerclient import plaintext  # noqa: E402

PEER = None


def setUpModule():
    global PEER
    PEER = pc.Peer().start()


def tearDownModule():
    code = PEER.stop()
    PEER.cleanup()
    assert code == 0, "peer ended with %r on SIGTERM" % code


DOC = ('<?xml version="1.0" encoding="UTF-8"?>\n<Save>\n    <SaveDataVersion>100'
       '</SaveDataVersion>\n    <User>\n        <UserID>x</UserID>\n        <UserName>'
       'テスト</UserName>\n        <Rating>0.000000</Rating>\n    </User>\n    <PlayData>\n'
       '        <bmsData>\n            <FloderPass>曲フォルダ</FloderPass>\n'
       '            <FilePath>a&amp;b.bms</FilePath>\n            <State>\n'
       '                <HIScore>900000</HIScore>\n                <ClearState>2</ClearState>\n'
       '                <istouchMode>0</istouchMode>\n            </State>\n        </bmsData>\n'
       '    </PlayData>\n    <Tutorial>\n        <Start_Tutorial_Displayed>Y'
       '</Start_Tutorial_Displayed>\n    </Tutorial>\n</Save>\n').encode("cp932")


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.peer = PEER
        self.peer.control(action="reset")
        self.peer.control(action="clear_log")
        self.peer.control(action="seed", wipe=True, accounts=[
            {"account_id": "player01", "password": "password01", "name": "テスト",
             "agreed": True, "rating": 12.5},
            {"account_id": "player02", "password": "password02", "name": "二人目",
             "agreed": False}])

    def login(self, account_id="player01", password="password01"):
        result = self.peer.login(account_id, password)
        self.assertIsNone(result["code"], result)
        return result["my_key"]

    def account(self, account_id):
        return [r for r in self.peer.state("accounts") if r["account_id"] == account_id][0]

    def name_check(self, name):
        plain = plaintext("NameValidity", [("Name", name)], "utf-8")
        answer, _, _ = self.peer.anonymous("NameValidity", plain, pc.NAME_CHECK_KEY)
        return pc.split_reply(answer.text)[2]


class StartTest(PeerTest):
    def test_ready_file_and_line_name_the_listening_port(self):
        self.assertEqual(self.peer.ready_line, "PEER READY %d" % self.peer.port)
        self.assertEqual(self.peer.ready_file_port, self.peer.port)

    def test_certificate_is_checked_for_ip_and_localhost(self):
        for host in ("127.0.0.1", "localhost"):
            self.assertEqual(self.peer.request("GET", "/maintenance", host=host).status, 200)
        # Without the test CA the certificate is not trusted.
        conn = http.client.HTTPSConnection("127.0.0.1", self.peer.port, timeout=5,
                                           context=ssl.create_default_context())
        with self.assertRaises(ssl.SSLCertVerificationError):
            conn.request("GET", "/maintenance")
        conn.close()

    def test_secrets_on_disk_are_private(self):
        for name in ("ca.key", "server.key", "peer.sqlite"):
            mode = os.stat(os.path.join(self.peer.dir, name)).st_mode & 0o777
            self.assertEqual(mode & 0o077, 0, name)

    def test_restart_keeps_ca_and_data(self):
        with tempfile.TemporaryDirectory() as d:
            first = pc.Peer(d).start()
            first.control(action="seed", accounts=[{"account_id": "keepme1",
                                                    "password": "password01", "name": "残る"}])
            with open(first.ca, "rb") as f:
                ca = f.read()
            self.assertEqual(first.stop(), 0)
            second = pc.Peer(d).start()
            try:
                with open(second.ca, "rb") as f:
                    self.assertEqual(f.read(), ca)
                self.assertIsNone(second.login("keepme1", "password01")["code"])
            finally:
                self.assertEqual(second.stop(), 0)

    def test_unknown_paths_and_methods(self):
        self.assertEqual(self.peer.request("GET", "/api/game/AccountLogin.html").status, 404)
        self.assertEqual(self.peer.post_form("NoSuchThing", "value1=a&value2=b").status, 404)


class EnvelopeTest(PeerTest):
    def test_body_arrives_byte_for_byte_with_its_content_type(self):
        self.login()
        entry = self.peer.log()[-1]
        self.assertEqual(entry["content_type"], "application/x-www-form-urlencoded; charset=utf-8")
        self.assertTrue(entry["decrypted"])
        self.assertEqual(entry["key"], "date")
        self.assertEqual([n for n, _ in entry["items"]], ["Auth", "AccountID", "Pass", "MyKey"])
        self.assertEqual(entry["items"][2][1], "***")  # passwords never shown
        self.assertNotIn("password01", str(entry))

    def test_plus_slash_and_equals_travel_unescaped(self):
        # An ID of this length pads the ciphertext to 112 bytes, so its base64 ends in '=';
        # try IVs until it also holds '+' and '/'. The peer must not read '+' as ' '.
        self.peer.control(action="seed", accounts=[
            {"account_id": "plus-slash-equal1", "password": "password01", "name": "記号"}])
        for _ in range(1000):
            plain = plaintext("AccountLogin", [("AccountID", "plus-slash-equal1"),
                                               ("Pass", "password01"),
                                               ("MyKey", secrets.token_hex(16))])
            cipher, iv = pc.aes_encrypt(plain, pc.date_key(True))
            if "+" in cipher and "/" in cipher:
                break
        self.assertTrue(cipher.endswith("=") and "+" in cipher and "/" in cipher)
        answer = self.peer.post_form("AccountLogin", "value1=%s&value2=%s" % (cipher, iv))
        self.assertTrue(pc.split_reply(answer.text)[0], answer.text)
        self.assertEqual(self.peer.log()[-1]["fields"]["value1"], cipher)

    def test_unreadable_requests_are_refused(self):
        good = plaintext("AccountLogin", [("AccountID", "player01"), ("Pass", "password01"),
                                          ("MyKey", secrets.token_hex(16))])
        cases = [
            ("date key without its letter", good, pc.date_key(False)),
            ("wrong auth", good.replace(pc.AUTH["AccountLogin"].encode(), b"zzzzzzzz"),
             pc.date_key(True)),
            ("items out of order", plaintext("AccountLogin", [
                ("Pass", "password01"), ("AccountID", "player01"),
                ("MyKey", secrets.token_hex(16))]), pc.date_key(True)),
            ("missing item", plaintext("AccountLogin", [("AccountID", "player01"),
                                                        ("Pass", "password01")]),
             pc.date_key(True)),
        ]
        for label, plain, key in cases:
            with self.subTest(label):
                answer, _, _ = self.peer.anonymous("AccountLogin", plain, key)
                self.assertEqual(pc.split_reply(answer.text)[2], 201)
        for label, body in [("IV in capitals", "value1=YWJj&value2=" + "AB" * 16),
                            ("short IV", "value1=YWJj&value2=abcd"),
                            ("extra field", "value1=a&value2=%s&value3=c" % ("ab" * 16)),
                            ("no fields", "")]:
            with self.subTest(label):
                answer = self.peer.post_form("AccountLogin", body)
                self.assertEqual(pc.split_reply(answer.text)[2], 201)

    def test_yesterdays_date_key_is_still_taken(self):
        my_key = secrets.token_hex(16)
        plain = plaintext("AccountLogin", [("AccountID", "player01"), ("Pass", "password01"),
                                           ("MyKey", my_key)])
        answer, iv, _ = self.peer.anonymous("AccountLogin", plain,
                                            pc.date_key(True, time.time() - 86400))
        self.assertTrue(pc.split_reply(answer.text)[0])
        answer, iv, _ = self.peer.anonymous("AccountLogin", plain,
                                            pc.date_key(True, time.time() - 3 * 86400))
        self.assertEqual(pc.split_reply(answer.text)[2], 201)


class WelcomeGateTest(PeerTest):
    def test_answers(self):
        self.assertEqual(self.peer.welcome()[2], 0)
        self.assertEqual(self.peer.welcome(app_id="LUMAVALE-XXX99")[2], 2)
        self.peer.control(action="gate", open=False, message="本日は閉門しています。")
        self.assertEqual(self.peer.welcome()[2:], (1, "本日は閉門しています。"))
        self.peer.control(action="gate", open=False)
        self.assertEqual(self.peer.welcome()[2:], (1, ""))
        self.peer.control(action="reset")
        self.assertEqual(self.peer.welcome()[2], 0)

    def test_sealed_codes_from_rules(self):
        for code, expected in [(9199, 999), (9114, 2), (9195, 777), (999, 999)]:
            with self.subTest(code=code):
                self.peer.control(endpoint="WelcomeGate", action="code", code=code)
                self.assertEqual(self.peer.welcome()[2], expected)
        self.assertEqual(self.peer.welcome()[2], 0)

    def test_wrong_key_is_refused_as_a_bad_app_id(self):
        self.assertEqual(self.peer.welcome(key="not the key")[2], 2)


class AccountLoginTest(PeerTest):
    def test_login_returns_save_blob_name_and_agreement(self):
        result = self.peer.login("player01", "password01")
        blob, blob_iv, name, agreed = result["fields"]
        self.assertRegex(blob_iv.decode(), "^[0-9a-f]{32}$")
        doc = pc.open_save_blob(blob.decode(), blob_iv.decode())
        self.assertIn(b"<UserName>" + "テスト".encode("cp932"), doc)
        self.assertEqual(name, "テスト".encode("cp932"))
        self.assertEqual(agreed, b"1")
        self.assertEqual(self.peer.login("player02", "password02")["fields"][3], b"0")
        self.assertEqual(self.account("player01")["session_key"], result["my_key"])

    def test_refusals(self):
        self.peer.control(action="seed", accounts=[
            {"account_id": "banned1", "password": "password01", "name": "悪い人",
             "banned": "チート行為"},
            {"account_id": "limited", "password": "password01", "name": "制限中",
             "restricted": True}])
        cases = [("unknown id", "nobody", "password01", 204, ""),
                 ("wrong password", "player02", "password99", 204, ""),
                 ("banned", "banned1", "password01", 202, "チート行為"),
                 ("restricted", "limited", "password01", 203, "")]
        for label, account_id, password, code, message in cases:
            with self.subTest(label):
                result = self.peer.login(account_id, password)
                self.assertEqual((result["code"], result["message"]), (code, message))

    def test_ban_reason_travels_as_utf8(self):
        self.peer.control(action="seed", accounts=[
            {"account_id": "banned2", "password": "password01", "name": "悪い人",
             "banned": "不正なスコア"}])
        answer, _, _ = self.peer.anonymous("AccountLogin", plaintext("AccountLogin", [
            ("AccountID", "banned2"), ("Pass", "password01"),
            ("MyKey", secrets.token_hex(16))]), pc.date_key(True))
        self.assertEqual(answer.body, "AccountLogin_ng_202_不正なスコア".encode("utf-8"))
        self.assertIn("charset=utf-8", answer.headers["Content-Type"])

    def test_repeated_wrong_passwords_lock_the_account(self):
        codes = [self.peer.login("player02", "wrongpass")["code"] for _ in range(5)]
        self.assertEqual(codes, [204, 204, 204, 204, 205])
        self.assertEqual(self.peer.login("player02", "password02")["code"], 205)
        self.assertIsNone(self.peer.login("player01", "password01")["code"])

    def test_bad_account_key_is_refused(self):
        self.assertEqual(self.peer.login("player01", "password01", my_key="XYZ")["code"], 201)
        self.assertEqual(self.peer.login("player01", "password01",
                                         my_key="A" * 32)["code"], 201)

    def test_passwords_are_stored_salted_and_hashed(self):
        row = self.account("player01")
        self.assertNotIn("password", {k for k, v in row.items() if v == "password01"})
        self.assertNotIn("password01", str(row))
        other = self.account("player02")
        self.assertNotEqual(row["pass_salt"], other["pass_salt"])


class AccountSaveTest(PeerTest):
    def save(self, my_key, doc, account_id="player01"):
        cipher, iv = pc.save_blob(doc)
        answer, _ = self.peer.account_request("AccountSave", account_id, my_key,
                                              [("Savedata", cipher), ("Savedata_IV", iv)])
        return pc.split_reply(answer.text)

    def test_saved_document_comes_back_byte_for_byte(self):
        my_key = self.login()
        self.assertEqual(self.save(my_key, DOC), (False, None, 0, ""))
        self.assertEqual(self.account("player01")["savedata_text"], DOC.decode("cp932"))
        blob, blob_iv = self.peer.login("player01", "password01")["fields"][:2]
        self.assertEqual(pc.open_save_blob(blob.decode(), blob_iv.decode()), DOC)

    def test_refusals(self):
        my_key = self.login()
        self.assertEqual(self.save(my_key, b"not a document")[2], 201)
        self.assertEqual(self.save(secrets.token_hex(16), DOC)[2], 201)  # not its session
        self.assertEqual(self.save(my_key, DOC, "player02")[2], 201)      # never logged in
        self.assertEqual(self.save(my_key, DOC, "nobody")[2], 201)
        # A new login replaces the session key: the old one no longer opens requests.
        self.login()
        self.assertEqual(self.save(my_key, DOC)[2], 201)
        self.assertNotIn(b"bmsData", self.account("player01")["savedata_text"].encode())


class AccountCreateTest(PeerTest):
    def create(self, name, doc=DOC, iv=None):
        cipher, blob_iv = pc.save_blob(doc)
        plain = plaintext("AccountCreate", [("Name", name), ("Savedata", cipher),
                                            ("Savedata_IV", blob_iv)], "utf-8")
        answer, iv_hex, body = self.peer.anonymous("AccountCreate", plain, pc.date_key(False), iv)
        return self.peer.open_payload(answer, pc.ACCOUNT_REPLY_KEY, iv_hex), answer

    def test_created_account_logs_in_with_issued_credentials(self):
        (code, plain), _ = self.create("新人さん")
        self.assertIsNone(code)
        inner = pc.split_reply(plain.decode())
        self.assertTrue(inner[0])
        account_id, password = plain.decode().split(",")
        self.assertRegex(account_id, r"^[A-Za-z0-9]{4,20}$")
        self.assertGreaterEqual(len(password), 8)
        result = self.peer.login(account_id, password)
        self.assertEqual(result["fields"][2], "新人さん".encode("cp932"))
        self.assertEqual(result["fields"][3], b"0")
        blob, blob_iv = result["fields"][:2]
        self.assertEqual(pc.open_save_blob(blob.decode(), blob_iv.decode()), DOC)
        self.assertEqual(self.account(account_id)["credentials_set"], 0)

    def test_name_refusals_travel_inside_the_payload(self):
        self.peer.control(action="seed", reserved=["禁句"])
        cases = [("a,b", 202), ("名前_x", 202), ("😀😀", 202), ("adminさん", 203),
                 ("禁句です", 203), ("あ", 204), ("あいうえおかきくけこさ", 205), ("テスト", 206),
                 ("ＴＥＳＴ", 0)]
        for name, code in cases:
            with self.subTest(name=name):
                (outer, plain), _ = self.create(name)
                self.assertIsNone(outer)
                inner = pc.split_reply(plain.decode())
                if code:
                    self.assertEqual(inner[2], code)
                else:
                    self.assertTrue(inner[0])

    def test_a_document_that_does_not_open_is_refused(self):
        cipher, blob_iv = pc.aes_encrypt(DOC, "some other key")
        plain = plaintext("AccountCreate", [("Name", "正しい名"), ("Savedata", cipher),
                                            ("Savedata_IV", blob_iv)], "utf-8")
        answer, _, _ = self.peer.anonymous("AccountCreate", plain, pc.date_key(False))
        self.assertEqual(pc.split_reply(answer.text)[2], 201)

    def test_resent_request_creates_one_account(self):
        iv = os.urandom(16)
        (_, first), answer1 = self.create("一度だけ", iv=iv)
        # The same bytes again, as a resend after a lost answer.
        entry = self.peer.log()[-1]
        answer2 = self.peer.post_form("AccountCreate", entry["body"])
        self.assertEqual(answer2.body, answer1.body)
        self.assertTrue(self.peer.log()[-1]["replayed"])
        names = [r["name"] for r in self.peer.state("accounts")]
        self.assertEqual(names.count("一度だけ"), 1)


class GuestTest(PeerTest):
    def guest_create(self, guest_id):
        cipher, blob_iv = pc.save_blob(DOC)
        plain = plaintext("GuestAccountCreate", [("GuestID", guest_id), ("Savedata", cipher),
                                                 ("Savedata_IV", blob_iv)], "utf-8")
        answer, iv, _ = self.peer.anonymous("GuestAccountCreate", plain, pc.date_key(False))
        return self.peer.open_payload(answer, pc.ACCOUNT_REPLY_KEY, iv)

    def name_guest(self, guest_id, name, my_key=None):
        my_key = my_key or secrets.token_hex(16)
        plain = plaintext("GuestAccountNameRegist", [("Name", name), ("GuestID", guest_id),
                                                     ("MyKey", my_key)], "utf-8")
        answer, iv, _ = self.peer.anonymous("GuestAccountNameRegist", plain, pc.date_key(False))
        outer = pc.split_reply(answer.text)
        if not outer[0]:
            return "outer", outer[2], None
        inner = pc.aes_decrypt(answer.text, my_key, iv)
        parsed = pc.split_reply(inner.decode("cp932"))
        if not parsed[0]:
            return "inner", parsed[2], None
        return "payload", None, inner.split(b",")

    def test_guest_is_created_then_named_and_logged_in(self):
        code, plain = self.guest_create("g77")
        self.assertIsNone(code)
        account_id, password = plain.decode().split(",")
        my_key = secrets.token_hex(16)
        form, code, fields = self.name_guest("g77", "ゲストさん", my_key)
        self.assertEqual(form, "payload")
        self.assertEqual(len(fields), 5)
        self.assertEqual(pc.open_save_blob(fields[0].decode(), fields[1].decode()), DOC)
        self.assertEqual(fields[2], "ゲストさん".encode("cp932"))
        self.assertEqual(fields[3], b"0")
        self.assertEqual(fields[4].decode(), account_id)
        # The naming's key opens account requests; the ID and password log in.
        answer, iv = self.peer.account_request("UsageAgreement", account_id, my_key)
        self.assertEqual(self.peer.open_payload(answer, my_key, iv)[1],
                         b"UsageAgreement_ok_0")
        self.assertIsNone(self.peer.login(account_id, password)["code"])
        # A guest ID names its account once.
        self.assertEqual(self.name_guest("g77", "二度目")[:2], ("outer", 207))

    def test_guest_id_refusals(self):
        self.assertIsNone(self.guest_create("taken")[0])
        for guest_id, code in [("a-b", 202), ("ゲ", 202), ("x", 204), ("abcdefg", 205),
                               ("taken", 206), ("admin", 203)]:
            with self.subTest(guest_id=guest_id):
                self.assertEqual(self.guest_create(guest_id)[0], code)

    def test_naming_refusals(self):
        self.guest_create("g88")
        self.assertEqual(self.name_guest("nope", "名前です")[:2], ("outer", 207))
        for name, code in [("a;b", 202), ("公式さん", 203), ("x", 204),
                           ("とてもながいなまえですね", 205), ("テスト", 206)]:
            with self.subTest(name=name):
                self.assertEqual(self.name_guest("g88", name)[:2], ("inner", code))
        self.assertEqual(self.name_guest("g88", "g88", my_key="nothex")[:2], ("outer", 201))
        self.assertEqual(self.name_guest("g88", "正しい名前")[0], "payload")


class UsageAgreementTest(PeerTest):
    def test_agreement_is_recorded(self):
        my_key = self.login("player02", "password02")
        answer, iv = self.peer.account_request("UsageAgreement", "player02", my_key)
        code, plain = self.peer.open_payload(answer, my_key, iv)
        self.assertEqual(pc.split_reply(plain.decode())[2], 0)
        self.assertEqual(self.account("player02")["agreed"], 1)
        self.assertEqual(self.peer.login("player02", "password02")["fields"][3], b"1")

    def test_codes_from_rules_take_their_form(self):
        my_key = self.login()
        for code, outer, inner in [(201, 201, None), (9199, 999, None), (3003, None, 1),
                                   (5, None, 5)]:
            with self.subTest(code=code):
                self.peer.control(endpoint="UsageAgreement", action="code", code=code)
                answer, iv = self.peer.account_request("UsageAgreement", "player01", my_key)
                got, plain = self.peer.open_payload(answer, my_key, iv)
                if outer is not None:
                    self.assertEqual(got, outer)
                else:
                    self.assertIsNone(got)
                    self.assertEqual(pc.split_reply(plain.decode())[2], inner)


CHART_SHA = hashlib.sha256(b"chart archive").hexdigest()


def score_items(folder="song01", file="song01_Easy.bms", score=900000, token="",
                verification=""):
    return [("songfolder", folder), ("songfile", file), ("score", str(score)),
            ("pfantastic", "100"), ("fantastic", "20"), ("great", "3"), ("bad", "1"),
            ("miss", "0"), ("clearstate", "2"), ("barwidth", "450"), ("restartcount", "1"),
            ("level", "12.5"), ("touchmode", "0"), ("hispeedmode", "1"),
            ("verification", verification), ("playtoken", token)]


class PlayAndScoreTest(PeerTest):
    def check(self, my_key, mode="Play", folder="song01", file="song01_Easy.bms",
              digest=CHART_SHA, account_id="player01"):
        answer, iv = self.peer.account_request("PlayBeforeCheck", account_id, my_key, [
            ("mode", mode), ("score_archivefile", "score/%s.kpd" % folder),
            ("songfolder", folder), ("songfile", file), ("barwidth", "450"),
            ("score_SHA256", digest)])
        return pc.split_reply(pc.aes_decrypt(answer.text, my_key, iv).decode())

    def register(self, my_key, items, account_id="player01"):
        answer, iv = self.peer.account_request("ScoreRegister", account_id, my_key, items)
        return self.peer.open_payload(answer, my_key, iv)

    def test_check_token_and_score_registration(self):
        my_key = self.login()
        plain_form, token, _, _ = self.check(my_key)
        self.assertTrue(plain_form)
        self.assertRegex(token, "^[0-9a-f]{32}$")
        replay = pc.aes_encrypt(b"frames", "replay key")
        code, rating = self.register(my_key, score_items(token=token,
                                                         verification="%s,%s" % replay))
        self.assertIsNone(code)
        self.assertEqual(rating, b"11.25")   # level 12.5 at 900,000
        self.assertEqual(self.account("player01")["rating"], 11.25)
        ranking = self.peer.state("rankings")
        self.assertEqual(len(ranking), 1)
        self.assertEqual((ranking[0]["replay"], ranking[0]["replay_iv"]), replay)
        entry = self.peer.log()[-1]
        self.assertEqual([n for n, _ in entry["items"]],
                         ["Auth"] + [n for n, _ in score_items()])
        # A token serves one registration.
        self.assertEqual(self.register(my_key, score_items(token=token))[0], 201)

    def test_double_byte_names_whose_bytes_hold_separators(self):
        # In CP932 "ポ" ends in the byte of '|' and "ダ" in that of '_': the
        # plaintext is read as text, so they are names, not separators.
        folder, file = "ポップダ", "ポ_Easy.bms"
        self.assertEqual("ポ".encode("cp932")[1:], b"|")
        my_key = self.login()
        plain_form, token, _, _ = self.check(my_key, folder=folder, file=file)
        self.assertTrue(plain_form)
        code, _ = self.register(my_key, score_items(folder=folder, file=file, token=token))
        self.assertIsNone(code)
        ranking = self.peer.state("rankings")
        self.assertEqual([(r["folder"], r["file"]) for r in ranking], [(folder, file)])
        answer, iv = self.peer.account_request("RankingGetDetail", "player01", my_key,
                                               [("Songfolder", folder), ("Songfile", file)])
        code, plain = self.peer.open_payload(answer, my_key, iv)
        self.assertIsNone(code)
        self.assertEqual(plain.split(b",")[1:3], [folder.encode("cp932"), file.encode("cp932")])

    def test_folder_song_sends_no_digest(self):
        my_key = self.login()
        # A song the service keeps no archive for: the empty digest passes.
        plain_form, token, _, _ = self.check(my_key, folder="plainfolder", file="a.bms", digest="")
        self.assertTrue(plain_form)
        self.assertRegex(token, "^[0-9a-f]{32}$")
        # Anything else must be a whole digest.
        self.assertFalse(self.check(my_key, folder="plainfolder", file="a.bms", digest="abc")[0])

    def test_registration_refusals(self):
        my_key = self.login()
        token = self.check(my_key)[1]
        auto = self.check(my_key, mode="Auto")[1]
        items = score_items(token=token)
        swapped = [items[1], items[0]] + items[2:]
        cases = [("no token", score_items(), 201),
                 ("token of an auto play", score_items(token=auto), 201),
                 ("token of another chart", score_items(file="other.bms", token=token), 201),
                 ("items out of order", swapped, 201),
                 ("score not a number", score_items(score="9x", token=token), 201),
                 ("verification without IV", score_items(token=token, verification="abc"), 201)]
        for label, its, code in cases:
            with self.subTest(label):
                self.assertEqual(self.register(my_key, its)[0], code)
        self.assertEqual(self.register(my_key, items)[0], None)  # still unused

    def test_database_error_leaves_the_token_for_the_next_try(self):
        my_key = self.login()
        token = self.check(my_key)[1]
        self.peer.control(endpoint="ScoreRegister", action="code", code=9197)
        self.assertEqual(self.register(my_key, score_items(token=token))[0], 999)
        self.assertEqual(self.register(my_key, score_items(token=token))[0], None)

    def test_check_refusals_and_codes(self):
        my_key = self.login()
        self.peer.control(action="seed", charts=[{"folder": "song01", "sha256": CHART_SHA}])
        self.assertTrue(self.check(my_key)[0])
        self.assertEqual(self.check(my_key, digest="0" * 64)[2], 202)
        self.assertEqual(self.check(my_key, digest="XYZ")[2], 202)
        self.assertEqual(self.check(my_key, folder="unknown")[0], True)
        self.assertEqual(self.check(my_key, mode="Cheat")[2], 201)
        for code, expected in [(9100, 201), (9198, 998), (9199, 999), (202, 202)]:
            with self.subTest(code=code):
                self.peer.control(endpoint="PlayBeforeCheck", action="code", code=code)
                self.assertEqual(self.check(my_key)[2], expected)

    def test_better_scores_replace_the_ranking_line(self):
        my_key = self.login()
        for score, best in [(800000, 800000), (700000, 800000), (950000, 950000)]:
            token = self.check(my_key)[1]
            self.assertIsNone(self.register(my_key, score_items(score=score, token=token))[0])
            self.assertEqual([r["score"] for r in self.peer.state("rankings")], [best])
        self.assertEqual(len(self.peer.state("score_log")), 3)


class RankingTest(PeerTest):
    def setUp(self):
        super().setUp()
        self.peer.control(action="seed", accounts=[
            {"account_id": "p3", "password": "password03", "name": "三番"}], rankings=[
            {"folder": "曲A", "file": "a.bms", "score": 800, "account_id": "player02",
             "date": "2024/05/01 10:00", "pfantastic": 1, "fantastic": 2, "great": 3, "bad": 4,
             "miss": 5, "replay": "UkVQTEFZ", "replay_iv": "ab" * 16, "barwidth": 450},
            {"folder": "曲A", "file": "a.bms", "score": 900, "account_id": "player01",
             "touch": True},
            {"folder": "曲A", "file": "a.bms", "score": 700, "name": "昔の人"},
            {"folder": "曲A", "file": "a.bms", "score": 800, "account_id": "p3"},
            {"folder": "曲B", "file": "a.bms", "score": 100, "account_id": "player01"}])

    def lines(self, plain):
        text = plain.decode("cp932")
        self.assertTrue(text.endswith(";"))
        return [line.split(",") for line in text.split(";")[:-1]]

    def test_ranking_list_of_all_charts(self):
        my_key = self.login()
        answer, iv = self.peer.account_request("RankingGet", "player01", my_key)
        code, plain = self.peer.open_payload(answer, my_key, iv)
        lines = self.lines(plain)
        self.assertEqual(len(lines), 5)
        self.assertTrue(all(len(line) == 7 for line in lines))
        self.assertIn(["テスト", "曲A", "a.bms", "900", "1", "2024/01/01 00:00", "1"], lines)
        self.assertIn("昔の人", [line[0] for line in lines])

    def test_detail_is_one_chart_best_first(self):
        my_key = self.login()
        answer, iv = self.peer.account_request("RankingGetDetail", "player01", my_key,
                                               [("Songfolder", "曲A"), ("Songfile", "a.bms")])
        lines = self.lines(self.peer.open_payload(answer, my_key, iv)[1])
        self.assertTrue(all(len(line) == 15 for line in lines))
        self.assertEqual([int(line[3]) for line in lines], [900, 800, 800, 700])
        second = [line for line in lines if line[0] == "二人目"][0]
        self.assertEqual(second[7:15], ["1", "2", "3", "4", "5", "UkVQTEFZ", "ab" * 16, "450"])

    def test_empty_rankings(self):
        my_key = self.login()
        answer, iv = self.peer.account_request("RankingGetDetail", "player01", my_key,
                                               [("Songfolder", "曲C"), ("Songfile", "a.bms")])
        self.assertEqual(self.peer.open_payload(answer, my_key, iv)[0], 201)
        self.peer.control(action="seed", wipe=True, accounts=[
            {"account_id": "lonely", "password": "password01", "name": "ひとり"}])
        my_key = self.login("lonely")
        answer, iv = self.peer.account_request("RankingGet", "lonely", my_key)
        self.assertEqual(self.peer.open_payload(answer, my_key, iv), (None, b""))

    def test_codes_from_rules(self):
        my_key = self.login()
        for endpoint in ("RankingGet", "RankingGetDetail"):
            for code, expected in [(9111, 201), (9197, 999)]:
                with self.subTest(endpoint=endpoint, code=code):
                    self.peer.control(endpoint=endpoint, action="code", code=code)
                    items = [] if endpoint == "RankingGet" else [("Songfolder", "曲A"),
                                                                 ("Songfile", "a.bms")]
                    answer, iv = self.peer.account_request(endpoint, "player01", my_key, items)
                    self.assertEqual(self.peer.open_payload(answer, my_key, iv)[0], expected)


class NameValidityTest(PeerTest):
    def test_answers(self):
        # '|' breaks the envelope itself, so that request is not read at all.
        cases = [("新しい名前", 0), ("ab", 0), ("a b", 202), ("a,b", 202), ("a|b", 201),
                 ("\u3000全角空白", 202), ("SYSTEM1", 203), ("運営です", 203), ("x", 204),
                 ("あ", 204), ("abcdefghijk", 205), ("テスト", 206), ("てすと", 0)]
        for name, code in cases:
            with self.subTest(name=name):
                self.assertEqual(self.name_check(name), code)

    def test_plain_status_reply(self):
        plain = plaintext("NameValidity", [("Name", "名前です")], "utf-8")
        answer, _, _ = self.peer.anonymous("NameValidity", plain, pc.NAME_CHECK_KEY)
        self.assertEqual(answer.text, "NameValidity_ok_0")
        for code, expected in [(998, 998), (9199, 999), (9109, 206)]:
            with self.subTest(code=code):
                self.peer.control(endpoint="NameValidity", action="code", code=code)
                self.assertEqual(self.name_check("名前です"), expected)


class AccountSettingTest(PeerTest):
    def auto_create(self, account_id):
        answer, _, _ = self.peer.named("GetAutoCreate", account_id,
                                       plaintext("GetAutoCreate", []), pc.AUTO_CREATE_KEY)
        return pc.split_reply(answer.text)[2]

    def issue_token(self, my_key, account_id="player01"):
        answer, iv = self.peer.account_request("TokenIssue", account_id, my_key)
        code, token = self.peer.open_payload(answer, my_key, iv)
        self.assertIsNone(code)
        return token.decode()

    def test_token_opens_the_settings_page_once(self):
        self.peer.control(action="seed", accounts=[
            {"account_id": "auto001", "password": "issued01", "name": "自動",
             "credentials_set": False}])
        self.assertEqual(self.auto_create("auto001"), 1)
        self.assertEqual(self.auto_create("player01"), 2)
        self.assertEqual(self.auto_create("nobody"), 3)
        token = self.issue_token(self.login("auto001", "issued01"), "auto001")
        page = self.peer.request("GET", "/account_setting.html?token=" + token)
        self.assertEqual(page.status, 200)
        self.assertIn("auto001", page.text)
        form = "token=%s&account_id=mine.id&password=my%%2Bsecret" % token
        done = self.peer.request("POST", "/account_setting.html", form.encode(),
                                 "application/x-www-form-urlencoded")
        self.assertEqual(done.status, 200, done.text)
        self.assertEqual(self.auto_create("mine.id"), 2)
        self.assertIsNone(self.peer.login("mine.id", "my+secret")["code"])
        self.assertEqual(self.peer.login("auto001", "issued01")["code"], 204)
        again = self.peer.request("GET", "/account_setting.html?token=" + token)
        self.assertEqual(again.status, 403)

    def test_settings_refused(self):
        token = self.issue_token(self.login())
        for account_id, password in [("player02", "password99"), ("ab", "password99"),
                                     ("new.id", "short"), ("new.id", "has,comma1")]:
            with self.subTest(account_id=account_id, password=password):
                form = "token=%s&account_id=%s&password=%s" % (token, account_id, password)
                answer = self.peer.request("POST", "/account_setting.html", form.encode(),
                                           "application/x-www-form-urlencoded")
                self.assertEqual(answer.status, 400)

    def test_codes_from_rules(self):
        my_key = self.login()
        self.peer.control(endpoint="GetAutoCreate", action="code", code=9106)
        self.assertEqual(self.auto_create("player01"), 203)
        self.peer.control(endpoint="TokenIssue", action="code", code=9198)
        answer, iv = self.peer.account_request("TokenIssue", "player01", my_key)
        self.assertEqual(self.peer.open_payload(answer, my_key, iv)[0], 998)


class PagesTest(PeerTest):
    def test_maintenance_page_is_cp932_text(self):
        page = self.peer.request("GET", "/maintenance")
        self.assertEqual(page.status, 200)
        self.assertIn("メンテナンス", page.body.decode("cp932"))
        self.peer.control(action="seed", maintenance="本日 12:00 まで停止します。")
        self.assertEqual(self.peer.request("GET", "/maintenance").body,
                         "本日 12:00 まで停止します。".encode("cp932"))

    def test_other_pages(self):
        self.assertEqual(self.peer.request(
            "GET", "/usage_agreement.html?call_from_game=1").status, 200)
        self.assertEqual(self.peer.request("GET", "/account_setting.html?token=x").status, 403)
        self.assertEqual(self.peer.request(
            "GET", "/api/game/resource_datalist_get.html").status, 200)


class ControlTest(PeerTest):
    def test_code_rule_acts_the_given_times(self):
        self.peer.control(endpoint="AccountLogin", action="code", code=9101, times=2,
                          message="理由")
        codes = [self.peer.login("player01", "password01")["code"] for _ in range(3)]
        self.assertEqual(codes, [202, 202, None])
        self.peer.control(endpoint="*", action="code", code=9199, times=-1)
        self.assertEqual(self.peer.login("player01", "password01")["code"], 999)
        self.assertEqual(self.name_check("名前です"), 999)
        self.assertEqual(len(self.peer.control(action="rules")["rules"]), 1)
        self.peer.control(action="reset")
        self.assertEqual(self.peer.control(action="rules")["rules"], [])
        self.assertEqual(self.name_check("名前です"), 0)

    def test_drop_closes_without_an_answer(self):
        self.peer.control(endpoint="NameValidity", action="drop", times=2)
        plain = plaintext("NameValidity", [("Name", "名前です")], "utf-8")
        cipher, iv = pc.aes_encrypt(plain, pc.NAME_CHECK_KEY)
        body = "value1=%s&value2=%s" % (cipher, iv)
        for _ in range(2):
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError,
                                    ssl.SSLError)):
                self.peer.post_form("NameValidity", body)
        self.assertEqual(self.peer.post_form("NameValidity", body).text, "NameValidity_ok_0")
        self.assertEqual([e["reply"]["form"] for e in self.peer.log()],
                         ["dropped", "dropped", "status"])

    def test_drop_after_doing_it_and_the_resend(self):
        my_key = self.login()
        token = PlayAndScoreTest.check(self, my_key)[1]
        self.peer.control(endpoint="ScoreRegister", action="drop", after=True)
        cipher, iv = pc.aes_encrypt(plaintext("ScoreRegister", score_items(token=token)), my_key)
        body = "value1=player01&value2=%s&value3=%s" % (cipher, iv)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.peer.post_form("ScoreRegister", body)
        answer = self.peer.post_form("ScoreRegister", body)
        self.assertEqual(self.peer.open_payload(answer, my_key, iv), (None, b"11.25"))
        self.assertTrue(self.peer.log()[-1]["replayed"])
        self.assertEqual(len(self.peer.state("score_log")), 1)

    def test_same_iv_with_another_body_is_a_new_request(self):
        iv = os.urandom(16)
        first = self.peer.anonymous("NameValidity", plaintext(
            "NameValidity", [("Name", "名前です")], "utf-8"), pc.NAME_CHECK_KEY, iv)[0]
        second = self.peer.anonymous("NameValidity", plaintext(
            "NameValidity", [("Name", "テスト")], "utf-8"), pc.NAME_CHECK_KEY, iv)[0]
        self.assertEqual((first.text, second.text), ("NameValidity_ok_0", "NameValidity_ng_206"))

    def test_delay(self):
        self.peer.control(endpoint="NameValidity", action="delay", ms=700)
        start = time.monotonic()
        self.assertEqual(self.name_check("名前です"), 0)
        self.assertGreaterEqual(time.monotonic() - start, 0.7)
        start = time.monotonic()
        self.name_check("名前です")
        self.assertLess(time.monotonic() - start, 0.5)

    def test_http_status(self):
        self.peer.control(endpoint="WelcomeGate", action="http", status=503)
        self.peer.control(endpoint="maintenance", action="http", status=404)
        answer, _, _ = self.peer.anonymous("WelcomeGate", b"appid?" + pc.APP_ID.encode(),
                                           pc.WELCOME_KEY)
        self.assertEqual((answer.status, answer.body), (503, b""))
        self.assertEqual(self.peer.request("GET", "/maintenance").status, 404)
        self.assertEqual(self.peer.welcome()[2], 0)
        self.assertEqual(self.peer.request("GET", "/maintenance").status, 200)

    def test_payload_and_raw_answers(self):
        my_key = self.login()
        self.peer.control(endpoint="ScoreRegister", action="payload", text="abc")
        answer, iv = self.peer.account_request("ScoreRegister", "player01", my_key,
                                               score_items())
        self.assertEqual(self.peer.open_payload(answer, my_key, iv), (None, b"abc"))
        self.peer.control(endpoint="RankingGet", action="raw", body="a_b")
        answer, _ = self.peer.account_request("RankingGet", "player01", my_key)
        self.assertEqual(answer.body, b"a_b")

    def test_bad_commands_are_refused(self):
        for command in [{"action": "explode"}, {"action": "code", "endpoint": "Nope", "code": 1},
                        {"action": "code", "endpoint": "AccountLogin", "code": "x"},
                        {"action": "gate", "open": False, "message": "a_b"},
                        {"action": "drop", "times": 0},
                        {"action": "delay", "ms": "soon"},
                        {"action": "http", "status": 42},
                        {"action": "payload", "text": "x", "encoding": "no-such-code"},
                        {"action": "seed", "accounts": [{"account_id": "player01"}]},
                        {"action": "seed", "accounts": [{"name": "no id"}]}]:
            with self.subTest(command=command):
                with self.assertRaises(AssertionError):
                    self.peer.control(**command)
        self.assertEqual(self.peer.request("POST", "/__peer/control", b"[1]").status, 400)
        self.assertEqual(self.peer.request("GET", "/__peer/state?table=sqlite_master").status,
                         400)


class ControlAccessTest(PeerTest):
    PATHS = [("POST", "/__peer/control", b'{"action": "rules"}'),
             ("GET", "/__peer/state?table=accounts", None), ("GET", "/__peer/log", None)]

    def test_every_control_call_needs_the_secret(self):
        for method, path, body in self.PATHS:
            for secret in ("", "0" * 32, self.peer.secret[:-1]):
                with self.subTest(path=path, secret=secret):
                    answer = self.peer.request(method, path, body, "application/json",
                                               secret=secret or "-")
                    self.assertEqual(answer.status, 403)
                    self.assertNotIn(b"session_key", answer.body)
            self.assertEqual(self.peer.request(method, path, body, "application/json").status,
                             200)
        wipe = b'{"action": "seed", "wipe": true}'
        self.assertEqual(self.peer.request("POST", "/__peer/control", wipe, "application/json",
                                           secret="-").status, 403)
        self.assertEqual(len(self.peer.state("accounts")), 2)

    def test_without_a_secret_the_control_paths_do_not_exist(self):
        peer = pc.Peer(control=False).start()
        try:
            for method, path, body in self.PATHS:
                with self.subTest(path=path):
                    answer = peer.request(method, path, body, "application/json",
                                          secret=self.peer.secret)
                    self.assertEqual(answer.status, 404)
            self.assertEqual(peer.welcome()[2], 0)  # the service itself answers
        finally:
            self.assertEqual(peer.stop(), 0)
            peer.cleanup()


class RequestBodyTest(PeerTest):
    def exchange(self, head, rest=b""):
        """The status of the answer to raw request bytes (None: no answer in 10 s)."""
        raw = socket.create_connection(("127.0.0.1", self.peer.port), timeout=10)
        with self.peer.ssl.wrap_socket(raw, server_hostname="127.0.0.1") as conn:
            conn.sendall(head + rest)
            try:
                line = conn.recv(64)
            except socket.timeout:
                return None
        return int(line.split()[1]) if line.startswith(b"HTTP/") else None

    def test_oversized_and_malformed_bodies_are_refused_before_they_are_read(self):
        chunked = (b"POST /api/game/NameValidity.html HTTP/1.1\r\nHost: x\r\n"
                   b"Transfer-Encoding: chunked\r\n\r\n")
        sized = b"POST /api/game/NameValidity.html HTTP/1.1\r\nHost: x\r\nContent-Length: %s\r\n\r\n"
        cases = [("a chunk of 200 MiB", chunked + b"c800000\r\n", 413),
                 ("chunks over the limit together",
                  chunked + b"800000\r\n" + b"a" * 0x800000 + b"\r\n" + b"800001\r\n", 413),
                 ("an absurd chunk size", chunked + b"ffffffffffffffffffffffff\r\n", 400),
                 ("a chunk size that is no number", chunked + b"zz\r\n", 400),
                 ("an endless chunk-size line", chunked + b"1" * 8193, 400),
                 ("a length of 200 MiB", sized % b"209715200", 413),
                 ("a length that is no number", sized % b"-5", 400)]
        for label, request, status in cases:
            with self.subTest(label):
                self.assertEqual(self.exchange(request), status)
        # The peer still answers, and said nothing of a failure of its own.
        self.assertEqual(self.name_check("名前です"), 0)


class LoginTimingTest(PeerTest):
    def test_unknown_ids_cost_the_same_work_as_wrong_passwords(self):
        sys.path.insert(0, os.path.join(pc.ROOT, "tools", "servicepeer"))
        import service
        import settings
        import store
        calls = []
        real = service.check_password

        def counted(*args):
            calls.append(args[0])
            return real(*args)

        with tempfile.TemporaryDirectory() as d:
            svc = service.Service(store.Store(os.path.join(d, "t.sqlite")),
                                  settings.load_settings())
            svc.create_account("known01", "password01", name="既知")
            service.check_password = counted
            try:
                for account_id in ("known01", "nobody1"):
                    with self.subTest(account_id):
                        calls.clear()
                        items = {"AccountID": account_id, "Pass": "wrongpass",
                                 "MyKey": secrets.token_hex(16)}
                        reply = svc.do_AccountLogin(items, {"entry": {}, "iv": "00" * 16,
                                                            "reply_key": b"k" * 32})
                        self.assertEqual(reply.code, 204)
                        self.assertEqual(calls, ["wrongpass"])
            finally:
                service.check_password = real
                svc.store.close()
        # The figures through the running peer, for the record.
        self.peer.control(action="seed", accounts=[
            {"account_id": "timing%d" % i, "password": "password01", "name": "計%d" % i}
            for i in range(4)])
        times = {}
        for label, ids in [("wrong password", ["timing%d" % i for i in range(4)]),
                           ("unknown ID", ["nobody%d" % i for i in range(4)])]:
            spent = []
            for account_id in ids:
                start = time.perf_counter()
                self.assertEqual(self.peer.login(account_id, "wrongpass")["code"], 204)
                spent.append(time.perf_counter() - start)
            times[label] = statistics.median(spent) * 1000
        print("\nlogin refusals, median of 4: " +
              ", ".join("%s %.1f ms" % item for item in times.items()), file=sys.stderr)


class LoadTest(PeerTest):
    PLAYERS = 50
    SECONDS = 8

    def test_parallel_players_leave_a_consistent_database(self):
        players = ["load%02d" % i for i in range(self.PLAYERS)]
        self.peer.control(action="seed", wipe=True, accounts=[
            {"account_id": p, "password": "password01", "name": "負荷%s" % p[-2:]}
            for p in players])
        folders = ["song%02d" % i for i in range(5)]
        results = {}
        stop_at = time.monotonic() + self.SECONDS

        def play(account_id):
            done = {"requests": 0, "errors": [], "best": {}, "registered": 0, "doc": None}
            results[account_id] = done
            try:
                my_key = self.peer.login(account_id, "password01")["my_key"]
                done["requests"] += 1
                round_ = 0
                while time.monotonic() < stop_at:
                    round_ += 1
                    folder = folders[round_ % len(folders)]
                    file = folder + "_Easy.bms"
                    ok, token, _, _ = PlayAndScoreTest.check(self, my_key, folder=folder,
                                                             file=file, account_id=account_id)
                    score = secrets.randbelow(1_000_000)
                    code, _ = PlayAndScoreTest.register(
                        self, my_key, score_items(folder=folder, file=file, score=score,
                                                  token=token), account_id)
                    answer, iv = self.peer.account_request(
                        "RankingGetDetail", account_id, my_key,
                        [("Songfolder", folder), ("Songfile", file)])
                    detail, _ = self.peer.open_payload(answer, my_key, iv)
                    done["requests"] += 3
                    if not ok or code is not None or detail is not None:
                        done["errors"].append((ok, code, detail))
                        continue
                    done["registered"] += 1
                    done["best"][folder] = max(score, done["best"].get(folder, -1))
                    if round_ % 3 == 0:
                        doc = DOC.replace(b"<UserID>x", ("<UserID>%s:%d" % (account_id, round_))
                                          .encode())
                        if AccountSaveTest.save(self, my_key, doc, account_id)[2] != 0:
                            done["errors"].append("save")
                        else:
                            done["doc"] = doc
                        done["requests"] += 1
            except Exception as e:  # noqa: BLE001 - every failure counts as an error
                done["errors"].append(repr(e))

        start = time.monotonic()
        threads = [threading.Thread(target=play, args=(p,)) for p in players]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        spent = time.monotonic() - start
        total = sum(r["requests"] for r in results.values())
        print("\nload run: %d players, %d requests in %.1f s, %.0f req/s, %d errors"
              % (self.PLAYERS, total, spent, total / spent,
                 sum(len(r["errors"]) for r in results.values())), file=sys.stderr)
        self.assertEqual({p: r["errors"] for p, r in results.items() if r["errors"]}, {})

        accounts = {r["account_id"]: r for r in self.peer.state("accounts")}
        rankings = self.peer.state("rankings")
        score_log = self.peer.state("score_log")
        for account_id, done in results.items():
            with self.subTest(account_id):
                uid = accounts[account_id]["uid"]
                mine = [r for r in rankings if r["uid"] == uid]
                self.assertEqual(sorted((r["folder"], r["score"]) for r in mine),
                                 sorted(done["best"].items()))
                self.assertEqual(len([r for r in score_log if r["uid"] == uid]),
                                 done["registered"])
                if done["doc"] is not None:
                    self.assertEqual(accounts[account_id]["savedata_text"],
                                     done["doc"].decode("cp932"))


class RunWithPeerTest(unittest.TestCase):
    def run_script(self, command, state_dir):
        env = dict(os.environ, LUMAVALE_PEER_DIR=state_dir)
        return subprocess.run([pc.RUN_WITH_PEER] + command, env=env, capture_output=True,
                              text=True, timeout=60)

    def test_command_sees_the_peer_and_its_exit_code_passes(self):
        probe = (
            "import os, ssl, sys, urllib.request\n"
            "ctx = ssl.create_default_context(cafile=os.environ['LUMAVALE_CA_FILE'])\n"
            "page = urllib.request.urlopen(os.environ['LUMAVALE_MAINTENANCE_URL'], context=ctx)\n"
            "assert page.status == 200\n"
            "try:\n"
            "    urllib.request.urlopen(os.environ['LUMAVALE_API_BASE'] + '/__peer/state?table=accounts',\n"
            "                           context=ctx)\n"
            "    sys.exit(1)\n"
            "except urllib.error.HTTPError as e:\n"
            "    assert e.code == 404, e.code\n"
            "print(os.environ['LUMAVALE_API_BASE'], os.environ['LUMAVALE_WEB_BASE'])\n"
            "sys.exit(7)\n")
        with tempfile.TemporaryDirectory() as d:
            result = self.run_script([pc.PYTHON, "-c", probe], d)
            self.assertEqual(result.returncode, 7, result.stderr)
            api, web = result.stdout.split()
            self.assertRegex(api, r"^https://127\.0\.0\.1:\d+$")
            self.assertEqual(api, web)
            port = int(api.rsplit(":", 1)[1])
            self.assertEqual(os.listdir(d).count("ca.pem"), 1)
            # The peer is gone once the command has ended.
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=2).close()

    def test_failed_command_still_stops_the_peer(self):
        with tempfile.TemporaryDirectory() as d:
            result = self.run_script(["sh", "-c", "echo $LUMAVALE_PEER_PORT; exit 3"], d)
            self.assertEqual(result.returncode, 3)
            port = int(result.stdout.strip())
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=2).close()


if __name__ == "__main__":
    unittest.main()
