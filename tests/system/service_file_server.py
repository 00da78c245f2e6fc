# SPDX-License-Identifier: MIT
"""What a file server tries on a node, which runs as the shipped unit lets it."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import node_case
import unit_sandbox
from node import BANK, LOGS, Node
from node_servers import FileServer, installed_policy
from rig.certificates import Certificates
from rig.processes import Process, own_environment
from rig.waiting import wait_for
from stranger import AS_MEMBER, AS_NOBODY, GROUP, NOBODY
from unit_sandbox import SandboxedNode

STORE = "/etc/ssl/certs"
MARGIN = 16 * 1024 * 1024  # beyond a bank
ONE_BLOCK = (64 + 128) * 1024  # received and refused as a whole, and waiting to be written
AGENT_PORTS = 47791, 47806
ACCEPTED, REFUSED = 0, 60  # as curl ends
WRITTEN_ONLY, URL_REFUSED = 57, 42
RETRY = "downloadRetryTimer"


class FileServerAttacks(node_case.Case):
    """Each in namespaces of its own."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: only root can give a node the settings of the unit")
        if not unit_sandbox.has_namespaces():
            self.skipTest("needs namespaces of its own, which this machine does not give")
        super().setUp()

    def victim(self, authority, kind=SandboxedNode, server=None, number=1, fast=False):
        """A node that trusts this authority, and waits as long as a real one for its next attempt."""
        node = kind(self.place, f"n{number}", server, number=number, fast=fast)
        shutil.copy(authority, node.folder / "ca.pem")
        return node.start().wait_until_ready()

    def good_node(self):
        return SandboxedNode(self.place, "n1", FileServer(self.place)).start().wait_until_ready()

    def fails(self, node, **changes):
        """Offers an image that cannot be had; the lines of the log up to the next attempt."""
        node.offer(**changes)
        wait_for(
            "another attempt is waited for",
            lambda: any(timer["name"] == RETRY for timer in node.status()["timers"]),
        )
        return node.log.read_bytes()

    # A certificate of an authority that the distribution trusts, and this node does not.

    def store_with(self, authority):
        """From now on the machine's store, for this test alone, holds this authority and no other."""
        store = self.place.folder / "store"
        store.mkdir()
        shutil.copy(authority, store / "everybody.pem")
        subprocess.run(["openssl", "rehash", store], check=True, capture_output=True)
        subprocess.run(["mount", "--bind", store, STORE], check=True)
        self.addCleanup(subprocess.run, ["umount", STORE], check=True)

    def curl(self, url, *words, sandbox=None):
        """How curl ends that trusts the node's own authority."""
        command = [
            "curl",
            "-s",
            "-o",
            "/dev/null",
            "--cacert",
            self.place.folder / "own/ca.pem",
            *words,
            url,
        ]
        if sandbox:
            command = unit_sandbox.command(command, sandbox)
        return subprocess.run(
            [str(word) for word in command], check=False, env=own_environment(), timeout=60
        ).returncode

    def test_a_certificate_of_an_authority_of_the_store(self):
        server = FileServer(self.place)
        own = Certificates(self.place.folder / "own", "Authority of this node")
        self.store_with(server.certificates.authority)
        url = server.url("control", self.place.NEW)
        self.assertEqual(
            self.curl(url), ACCEPTED, "the store is none: this test would prove nothing"
        )
        self.assertEqual(self.curl(url, "--capath", "/nonexistent"), REFUSED)
        for number, kind in enumerate((Node, SandboxedNode), 1):
            with self.subTest(kind.__name__):
                node = self.victim(own.authority, kind, server, number)
                said = self.fails(node)
                self.assertIn(b"SSL peer certificate", said)
                self.assertEqual(server.fetched(node.name), [], "it asked for the image")
                # With the server's own authority it is had, from the same place.
                shutil.copy(server.certificates.authority, node.folder / "ca.pem")
                node.control("cancel")
                end = node.live_until_end_of(node.offer(policy=2))
                self.assertEqual(end["code"], WRITTEN_ONLY, end)
        # The setting of the unit would do by itself, too.
        self.assertEqual(self.curl(url, sandbox=self.place.folder), REFUSED)

    # A server whose certificate is good, and whose answers are not.

    def hostile_server(self):
        certificates = Certificates(self.place.folder / "https")
        program = pathlib.Path(__file__).with_name("hostile_server.py")
        log = self.place.folder / "hostile.log"
        server = Process(
            [sys.executable, "-B", program, certificates.certificate, certificates.key], "/", log
        )
        self.place.closes(server.kill)
        port = wait_for("it listens", lambda: log.read_text().splitlines())[0]
        return f"https://127.0.0.1:{port}", certificates.authority

    def test_a_server_that_sends_without_end(self):
        self.is_ended_at("endless", BANK + MARGIN)

    def test_a_server_that_announces_too_much(self):
        self.is_ended_at("claims", 0)

    def is_ended_at(self, path, size):
        url, authority = self.hostile_server()
        node = self.victim(authority)
        said = self.fails(node, fileServerURL=f"{url}/{path}")
        self.assertIn(
            b"the file server sends far more than the %d bytes that a bank holds" % BANK, said
        )
        self.assertIn(b"curl_easy_perform() failed: Maximum file size exceeded", said)
        came = self.bytes_that_came(said)
        self.assertGreaterEqual(came, size)
        self.assertLessEqual(came, size + ONE_BLOCK)
        self.assertEqual(node.events("host-crashed"), [])
        # It does not lie there until the next attempt, minutes later.
        wait_for("the rest of the image is removed", lambda: not self.images_in(node.folder))

    @staticmethod
    def bytes_that_came(said):
        """Of the last download that was ended."""
        return int(re.findall(rb"the download was ended after (\d+) bytes", said)[-1])

    @staticmethod
    def images_in(folder):
        return [path.name for path in folder.glob("4QZ*")]

    def test_what_a_series_leaves(self):
        url, authority = self.hostile_server()
        node = self.victim(authority, fast=True)
        end = node.live_until_end_of(node.offer(fileServerURL=f"{url}/endless"))
        self.assertEqual((end["code"], end["reason_code"]), (54, "file-larger-than-bank"), end)
        self.assertEqual(self.images_in(node.folder), [])

    def test_what_another_image_leaves(self):
        server = FileServer(self.place)
        node = self.victim(server.certificates.authority, server=server)
        end = node.live_until_end_of(node.offer(checksum="0" * 32))
        self.assertEqual((end["code"], end["reason_code"]), (51, "checksum-differs"), end)
        self.assertEqual(self.images_in(node.folder), [])

    def node_with_a_small_disk(self, authority, size):
        """Its tmp directory has a disk of its own, which a sandbox of a folder would leave out."""
        node = Node(self.place, "n1", fast=False)
        shutil.copy(authority, node.folder / "ca.pem")
        disk = node.folder / "drop"
        disk.mkdir()
        subprocess.run(
            ["mount", "-t", "tmpfs", "-o", f"mode=755,size={size}", "none", disk], check=True
        )
        self.place.closes(lambda: subprocess.run(["umount", "-l", disk], check=True))
        os.mknod(disk / "cfgmgr_socket", 0o600 | 0o140000)
        node.config.write_text(node.config.read_text().replace("tmp = .", "tmp = drop"))
        return node.start().wait_until_ready(), disk

    def test_a_disk_that_is_smaller_than_a_bank(self):
        url, authority = self.hostile_server()
        size = 2 * 1024 * 1024
        node, disk = self.node_with_a_small_disk(authority, size)
        said = self.fails(node, fileServerURL=f"{url}/endless")
        self.assertIn(b"no room for the image in drop", said)
        self.assertLessEqual(self.bytes_that_came(said), size * 7 / 8 + ONE_BLOCK)
        self.assertGreater(self.bytes_that_came(said), size / 2)
        self.assertEqual(node.status()["wait_reason_code"], "disk-full")
        self.assertEqual(self.images_in(disk), [])
        # Somebody else fills it: nothing is asked of the server at all.
        node.control("cancel")
        (disk / "other").write_bytes(b"x" * (size * 7 // 8))
        said = self.fails(node, fileServerURL=f"{url}/endless")
        self.assertEqual(self.bytes_that_came(said), 0)
        self.assertEqual(node.status()["wait_reason_code"], "disk-full")

    def test_an_image_as_large_as_a_bank(self):
        payload = self.place.folder / "payload"
        image = self.place.images[self.place.NEW]
        # The manifest behind the payload takes as much whatever the payload's size.
        room = BANK - (image.stat().st_size - self.place.PAYLOAD)
        payload.write_bytes(os.urandom(room))
        self.place.run_tool(
            "ota-image",
            "make",
            "--payload",
            payload,
            "--version",
            self.place.NEW,
            "--model",
            self.place.MODEL,
            "--output",
            image,
        )
        self.assertEqual(image.stat().st_size, BANK)
        node = self.good_node()
        end = node.live_until_end_of(node.offer())
        self.assertEqual(end["code"], 0, end)

    def test_headers_that_a_terminal_obeys(self):
        url, authority = self.hostile_server()
        node = self.victim(authority)
        said = self.fails(node, fileServerURL=f"{url}/headers")
        foreign = {byte for byte in said if not 0x20 <= byte <= 0x7E} - {0x0A}
        self.assertEqual(foreign, set())
        self.assertIn(rb"X-Title: \x1B]0;owned\x07", said)
        self.assertIn(rb"X-C1: \x9B2J\xC2\x9B2J", said)
        self.assertNotRegex(said.decode(), r"(?m)^error: otad: forged")
        self.assertLess(max(map(len, said.splitlines())), 2000)

    def test_more_headers_than_anybody_reads(self):
        url, authority = self.hostile_server()
        node = self.victim(authority)
        said = self.fails(node, fileServerURL=f"{url}/many")
        told = [line for line in said.splitlines() if b"[libcurl " in line]
        self.assertLess(len(told), 80)
        self.assertRegex(b"\n".join(told), rb"\d\d\d\d lines left out\n")
        self.assertIn(b"X-1999: x", said)

    def test_headers_and_trailers_without_end(self):
        url, authority = self.hostile_server()
        node = self.victim(authority)
        for path in ("trailers", "interim"):
            with self.subTest(path):
                said = self.fails(node, fileServerURL=f"{url}/{path}")
                self.assertIn(
                    b"the file server sent more than 262144 bytes of headers and trailers", said
                )
                self.assertIn(b"curl_easy_perform() failed: Weird server reply", said)
                self.assertEqual(node.status()["wait_reason_code"], "too-many-headers")
                self.assertEqual(node.events("host-crashed"), [])
                status = pathlib.Path(f"/proc/{node.hosts()[0]}/status").read_text()
                most = int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1))
                self.assertLess(most, 64 * 1024, "kB in the host's memory")
                node.control("cancel")

    def test_a_code_that_ends_the_series(self):
        url, authority = self.hostile_server()
        node = self.victim(authority, fast=True)
        end = node.live_until_end_of(node.offer(fileServerURL=f"{url}/busy"))
        self.assertEqual((end["code"], end["reason_code"]), (62, "server-error"), end)
        self.assertEqual(
            end["reason"],
            "the file server answered 504, a code behind which the agent tries no more",
        )
        self.assertEqual(len(node.events("attempt-failed")), 1)

    def test_a_ca_certificate_that_is_none(self):
        server = FileServer(self.place)
        node = self.victim(server.certificates.authority, server=server)
        (node.folder / "ca.pem").write_text("no certificate\n")
        self.fails(node)
        status = node.status()
        self.assertEqual(status["wait_reason_code"], "ca-file-wrong")
        self.assertIn("ca.pem is there, but holds no certificate", status["wait_reason"])
        self.assertEqual(server.fetched(node.name), [])

    # A user of the node who holds the local ports.

    def hold_ports(self, first, last):
        """As the user nobody, and until the test is over."""
        code = (
            "import os, socket, sys\n"
            f"os.setresgid(*[{NOBODY}] * 3), os.setresuid(*[{NOBODY}] * 3)\n"
            "held = [socket.create_server(('', port)) for port in range(*map(int, sys.argv[1:]))]\n"
            "print(len(held), flush=True)\n"
            "sys.stdin.read()\n"
        )
        # pylint: disable=consider-using-with
        holder = subprocess.Popen(
            [sys.executable, "-c", code, str(first), str(last + 1)],
            text=True,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
        )
        self.addCleanup(holder.communicate)
        self.assertEqual(holder.stdout.readline(), f"{last + 1 - first}\n")

    def test_local_ports_that_somebody_holds(self):
        server = FileServer(self.place)
        node = self.victim(server.certificates.authority, server=server)
        self.hold_ports(*AGENT_PORTS)
        end = node.live_until_end_of(node.offer(policy=2))
        self.assertEqual(end["code"], WRITTEN_ONLY, end)
        self.assertIn(
            "none of the local ports that downloads leave from could be had", node.log.read_text()
        )
        # Nor is there any other.
        ports = pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range")
        self.addCleanup(ports.write_text, ports.read_text())
        ports.write_text("{} {}\n".format(*AGENT_PORTS))
        self.fails(node, version=self.place.NEWER)
        self.assertEqual(node.status()["wait_reason_code"], "local-ports-taken")

    # What is told.

    def test_a_query_is_not_for_everybody(self):
        url, authority = self.hostile_server()
        node = self.victim(authority)
        # As an older release left it.
        (node.folder / LOGS / "otaSwAgent.log").chmod(0o666)
        node.stop()
        node.start().wait_until_ready()
        self.fails(node, fileServerURL=f"{url}/headers?token=a-secret")
        words = ["grep", "-rls", "a-secret", str(node.folder)]
        holding = subprocess.run(words, check=False, capture_output=True, text=True).stdout.split()
        for name in (f"{LOGS}/otaSwAgent.log", "configs/otad/requests.json"):
            self.assertIn(str(node.folder / name), holding, "there is nothing to be found")
        for name in (f"{LOGS}/otaSwAgent.log", "configs/otad/history.jsonl"):
            self.assertEqual((node.folder / name).stat().st_mode & 0o777, 0o640, name)
        nobodys = subprocess.run(words, check=False, capture_output=True, text=True, **AS_NOBODY)
        self.assertEqual(nobodys.stdout, "")

    def test_a_secret_in_a_url(self):
        node = SandboxedNode(self.place, "n1", policy=installed_policy(GROUP))
        node.start().wait_until_ready()
        text = json.dumps(node.descriptor(fileServerURL="https://user:a-secret@127.0.0.1/image"))
        answer = node.control("offer", "-", text=text, **AS_MEMBER)
        self.assertEqual(answer.code, URL_REFUSED, answer.error)
        refused = node.wait_for_event("refused", code=URL_REFUSED)
        self.assertIn("fileServerURL", refused["reason"])
        # Neither the caller is told, nor anybody who may read all that the node writes.
        told = [answer.error, *map(str, answer.lines), node.log.read_text(),
                *map(str, node.control("history", "-n", "500").lines), str(node.status()),
                *(path.read_text(errors="replace") for path in node.folder.rglob("*")
                  if path.is_file() and "banks" not in path.parts)]  # fmt: skip
        self.assertEqual([one for one in told if "a-secret" in one], [])

    def test_a_good_download_is_one_line_of_libcurls(self):
        node = self.good_node()
        end = node.live_until_end_of(node.offer())
        self.assertEqual(end["code"], 0, end)
        lines = node.log.read_text().splitlines()
        size = self.place.images[self.place.NEW].stat().st_size
        told = [line for line in lines if "libcurl" in line]
        self.assertEqual(len(told), 1, told)
        self.assertRegex(
            told[0],
            rf"^notice: ota: \[libcurl curl_easy_perform:\d+\] 127\.0\.0\.1 port "
            rf"\d+ answered 200: {size} bytes in [\d.]+ s$",
        )
        strangers = [line for line in lines if not line.startswith(("notice: ", "error: "))]
        self.assertEqual(strangers, [], "whose are they?")
        print(f"a whole upgrade: {len(lines)} lines", flush=True)


if __name__ == "__main__":
    unit_sandbox.enter_namespaces()
    sys.exit(node_case.run(FileServerAttacks))
