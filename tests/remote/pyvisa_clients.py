"""The remote server driven by clients written elsewhere: PyVISA with its
pure-Python backend and lxi-tools, against `tavilon-cli serve --simulate` or
the window program (`tavilon --simulate --remote`, offscreen).

    /usr/bin/python3 pyvisa_clients.py --mode cli|window --cli PATH --window PATH

Exit status 77 (skipped) when PyVISA or its backend is not installed
(scripts/install-deps installs them)."""

import argparse
import csv
import json
import os
import queue
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the backend behind '@py')
except ImportError as missing:
    print(f"skipped: {missing} (install python3-pyvisa and python3-pyvisa-py)")
    sys.exit(77)

ARGS = None
TIMEOUT_MS = 30000

# The settings the window program shows for the square wave on CH2: the
# generator's output, triggered on its rising edge, so that every record is
# the same one and a capture of tavilon-cli equals it.
SQUARE_SETUP = ":CHAN2:SCAL 0.5;POS -3;:TIM:SCAL 0.1ms;:TRIG:SOUR CHAN2;SLOP POS;LEV 1.6"
SQUARE_CLI = ["--gain2", "0.5", "--position2", "-3", "--timebase", "0.1ms", "--trigger", "ch2", "--slope", "rising",
              "--level", "1.6"]

MEASUREMENTS = {
    "FREQ": "frequency_hz", "PER": "period_s", "VPP": "amplitude_v", "VAMP": "amplitude_v", "VMAX": "high_v",
    "VMIN": "low_v", "VMID": "mid_v", "VAV": "dc_mean_v", "VRMS": "ac_rms_v", "PWID": "pos_width_s",
    "NWID": "neg_width_s", "DUTY": "duty_cycle_pct", "RIS": "rise_time_s", "FALL": "fall_time_s",
}


class Server:
    """One server process, its port and what it wrote to standard error."""

    def __init__(self, mode):
        self.home = tempfile.mkdtemp(prefix="tavilon-remote-")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_RUNTIME_DIR=self.home,
                   QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        if mode == "cli":
            args = [ARGS.cli, "serve", "--simulate", "--listen", "127.0.0.1:0"]
        else:
            args = [ARGS.window, "--simulate", "--defaults", "--remote", "127.0.0.1:0"]
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=env, text=True)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._drain, daemon=True).start()
        line = self.wait_for(r"listening on 127\.0\.0\.1:(\d+)")
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", line).group(1))

    def _drain(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, pattern, limit=60):
        """The first line from now on (or seen already) that matches."""
        for line in self.log:
            if re.search(pattern, line):
                self.log.remove(line)
                return line
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.process.poll() is not None:
                    break
                continue
            if re.search(pattern, line):
                return line
            self.log.append(line)
        raise AssertionError(f"the server never said /{pattern}/; it said: {self.log[-20:]}")

    def stop(self):
        self.process.terminate()
        try:
            code = self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the server did not stop on SIGTERM")
        shutil.rmtree(self.home, ignore_errors=True)
        return code


def resource(port):
    rm = pyvisa.ResourceManager("@py")
    r = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET", read_termination="\n", write_termination="\n",
                         timeout=TIMEOUT_MS)
    return r


def close(server, r):
    """Closes a client and waits until the server has let it go."""
    peer = r.query(":SYST:REM?")
    r.close()
    server.wait_for(re.escape(peer) + " disconnected")


def socket_gone(server, sock):
    host, port = sock.getsockname()[:2]
    server.wait_for(re.escape(f"{host}:{port}") + " (disconnected|stopped reading)")


def next_error(r):
    return int(r.query(":SYST:ERR?").split(",")[0])


class RemoteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(ARGS.mode)
        # The window program finds its instrument after the server listens.
        r = resource(cls.server.port)
        end = time.monotonic() + 60
        while r.query("*TST?") != "0" and time.monotonic() < end:
            time.sleep(0.2)
        # The first record of a fresh virtual instrument is the same in every
        # run: it is the one compared with tavilon-cli's.
        r.write("*RST;*CLS;" + SQUARE_SETUP)
        assert r.query(":SING;*OPC?") == "1"
        r.write(":WAV:SOUR CHAN2;:WAV:FORM REAL")
        cls.square = r.query_binary_values(":WAV:DATA?", datatype="f")
        cls.square_interval = float(r.query(":WAV:XINC?"))
        r.write(":WAV:FORM ASC")
        cls.square_text = [float(v) for v in r.query(":WAV:DATA?").split(",")]
        cls.square_measured = {name: float(r.query(f":MEAS:{name}? CHAN2")) for name in MEASUREMENTS}
        close(cls.server, r)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        # tavilon-cli serve stops cleanly on SIGTERM; the window program
        # leaves that signal to its default.
        allowed = (0,) if ARGS.mode == "cli" else (0, -15)
        assert code in allowed, f"the server ended with {code} on SIGTERM"

    def setUp(self):
        self.r = resource(self.server.port)
        self.r.write("*RST;*CLS")

    def tearDown(self):
        # The server has let the client go before the next one comes.
        close(self.server, self.r)

    def capture_cli(self, extra):
        """tavilon-cli's CSV of one record with these options: its rows."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "record.csv")
            subprocess.run([ARGS.cli, "capture", "--simulate", *extra, "-o", path], check=True, timeout=120)
            with open(path, newline="") as f:
                return list(csv.DictReader(f))

    def test_identity(self):
        idn = self.r.query("*IDN?").split(",")
        self.assertEqual(idn[:2], ["Tavilon", "Tavilon II"])
        self.assertRegex(idn[3], r"^V1\.[67]/\d+\.\d+\.\d+$")
        self.assertEqual(len(idn), 4)

    def test_the_done_when_script(self):
        self.r.write(":CHAN1:SCAL 0.5;:TIM:SCAL 0.1ms;:TRIG:SOUR CHAN1;:TRIG:SLOP POS;:TRIG:LEV 0")
        self.assertEqual(self.r.query(":SING;*OPC?"), "1")
        self.r.write(":WAV:SOUR CHAN1;:WAV:FORM REAL")
        volts = self.r.query_binary_values(":WAV:DATA?", datatype="f")
        self.assertEqual(len(volts), int(self.r.query(":WAV:POIN?")))
        self.assertAlmostEqual(max(volts), 1.0, delta=0.1)  # the 2 V peak-to-peak sine
        self.assertAlmostEqual(float(self.r.query(":MEAS:FREQ? CHAN1")), 1000, delta=20)
        self.assertEqual(self.r.query(":SYST:ERR?"), '0,"No error"')

    def test_every_setting_reads_back(self):
        cases = [
            (":CHAN1:SCAL 0.2", ":CHAN1:SCAL?", "0.2"), (":CHANnel2:SCALe 50mV", ":CHAN2:SCAL?", "0.05"),
            (":CHAN1:PROB 10", ":CHAN1:PROB?", "10"), (":CHAN1:SCAL 2", ":CHAN1:SCAL?", "2"),
            (":CHAN1:PROB 1", ":CHAN1:PROB?", "1"), (":CHAN2:POS 2.5", ":CHAN2:POS?", "2.5"),
            (":CHAN1:COUP AC", ":CHAN1:COUP?", "AC"), (":CHAN1:COUP DC", ":CHAN1:COUP?", "DC"),
            (":CHAN2:DISP OFF", ":CHAN2:DISP?", "0"), (":CHAN2:DISP ON", ":CHAN2:DISP?", "1"),
            (":TIM:SCAL 1ms", ":TIM:SCAL?", "0.001"), (":TIM:DEL 200", ":TIM:DEL?", "200"),
            (":TRIG:SOUR CHAN2", ":TRIG:SOUR?", "CHAN2"), (":TRIG:SLOP NEG", ":TRIG:SLOP?", "NEG"),
            (":TRIG:SLOP EITH", ":TRIG:SLOP?", "EITH"), (":TRIG:SLOP POS", ":TRIG:SLOP?", "POS"),
            (":TRIG:NREJ ON", ":TRIG:NREJ?", "1"), (":TRIG:PRET 300", ":TRIG:PRET?", "300"),
            (":TRIG:PRET OFF", ":TRIG:PRET?", "OFF"), (":ACQ:AVER 10", ":ACQ:AVER?", "10"),
            (":WAV:SOUR MATH", ":WAV:SOUR?", "MATH"), (":WAV:FORM REAL", ":WAV:FORM?", "REAL"),
            (":MATH:DISP ON", ":MATH:DISP?", "1"), (":MATH:OPER MULT", ":MATH:OPER?", "MULT"),
            (":MEAS:STAT ON", ":MEAS:STAT?", "1"), (":SPEC:STAT ON", ":SPEC:STAT?", "1"),
            (":SPEC:STAT OFF", ":SPEC:STAT?", "0"), (":GEN:FREQ 5kHz", ":GEN:FREQ?", "5000"),
            (":GEN:DUTY 30", ":GEN:DUTY?", "30"), (":GEN:FREQ DEF;DUTY DEF", ":GEN:FREQ?;DUTY?", "2000;50"),
        ]
        for command, query, answer in cases:
            with self.subTest(command=command):
                self.r.write(command)
                self.assertEqual(self.r.query(query), answer)
                self.assertEqual(self.r.query(":SYST:ERR?"), '0,"No error"')
        level = float(self.r.query(":TRIG:SOUR CHAN1;:CHAN1:SCAL 0.5;:TRIG:LEV 1.2;:TRIG:LEV?"))
        self.assertAlmostEqual(level, 1.2, delta=0.5 * 20 / 1023)

    # The square wave's edges run free of the sample clock, so the instant a
    # record starts decides, once in a few hundred records, on which side of
    # an edge one point falls. The server's record is compared with captures
    # of tavilon-cli until one started at the same instant within a point;
    # a server that converts or measures differently matches none of them.
    ATTEMPTS = 8

    def test_the_record_equals_the_capture_of_tavilon_cli(self):
        def differences(rows):
            return [i for i, (got, row) in enumerate(zip(self.square, rows))
                    if abs(got - float(row["CH2(V)"])) > 1e-6 * max(1.0, abs(float(row["CH2(V)"])))]

        for _ in range(self.ATTEMPTS):
            rows = self.capture_cli(SQUARE_CLI)
            self.assertEqual(len(self.square), len(rows))
            if not differences(rows):
                break
        self.assertEqual(differences(rows), [], "no capture of tavilon-cli equals the server's record")
        # The export's time column is nominal; the interval is corrected by
        # the unit's clock factor (a few parts per million).
        self.assertAlmostEqual(self.square_interval, float(rows[1]["time(s)"]), delta=1e-3 * 1e-5)
        self.assertEqual(len(self.square_text), len(rows))
        for i in (0, 100, 400, len(rows) - 1):
            self.assertAlmostEqual(self.square_text[i], float(rows[i]["CH2(V)"]), delta=1e-6)

    def test_measurements_equal_those_of_tavilon_cli(self):
        def differences(expected):
            wrong = []
            for name, key in MEASUREMENTS.items():
                got = self.square_measured[name]
                if expected[key] is None:
                    if got != 9.91e37:
                        wrong.append((name, got, None))
                elif abs(got - expected[key]) > 1e-9 * max(1.0, abs(expected[key])):
                    wrong.append((name, got, expected[key]))
            return wrong

        for _ in range(self.ATTEMPTS):
            out = subprocess.run([ARGS.cli, "measure", "--simulate", *SQUARE_CLI, "--channels", "2", "--json"],
                                 check=True, capture_output=True, text=True, timeout=120).stdout
            wrong = differences(json.loads(out)["ch2"])
            if not wrong:
                break
        self.assertEqual(wrong, [], "(measurement, server, tavilon-cli)")

    def test_bad_inputs_give_their_error_codes(self):
        cases = [
            (":FOO", -113), (":CHAN3:SCAL 1", -113), (":CHAN1:SCAL 0.3", -222), (":CHAN1:SCAL", -109),
            (":RUN 1", -108), (":CHAN1:COUP XX", -224), (":CHAN1:COUP 1", -104), (":CHAN1:SCAL 1 V V", -102),
            (":TIM:SCAL 3ms", -222), (":ACQ:AVER 3", -222), (":GEN:FREQ 1MHZ;:GEN:FREQ 3MHZ", -222),
            (":CHAN1:SCAL 1Hz", -131), (":WAV:SOUR CHAN9", -224), ("*ESE 256", -222),
        ]
        for command, code in cases:
            with self.subTest(command=command):
                self.r.write(command)
                self.assertEqual(next_error(self.r), code)
                self.assertEqual(next_error(self.r), 0)
        # The panel's own rule: no slope "both" in pre-trigger mode.
        self.r.write(":TRIG:PRET 100;:TRIG:SLOP EITH")
        self.assertEqual(next_error(self.r), -221)
        self.assertEqual(self.r.query(":TRIG:SLOP?"), "POS")

    def test_a_second_client_is_refused(self):
        self.r.query("*IDN?")
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as second:
            self.assertEqual(second.recv(100), b"")  # closed at once
            self.server.wait_for(r"refused " + re.escape("%s:%d" % second.getsockname()[:2]))
        self.assertTrue(self.r.query("*IDN?").startswith("Tavilon,"))

    def test_long_lines_garbage_and_half_lines_leave_the_client_served(self):
        self.r.write_raw(b":CHAN1:SCAL " + b"1" * 70000 + b"\n")
        self.assertEqual(next_error(self.r), -363)
        self.r.write_raw(bytes(random.Random(7).randrange(256) for _ in range(5000)).replace(b"\n", b"") + b"\n")
        while next_error(self.r) != 0:
            pass
        self.r.write_raw(b"*IDN")  # half a line, finished by the next
        self.assertTrue(self.r.query("?").startswith("Tavilon,"))

    def test_a_client_that_stops_reading_is_let_go(self):
        close(self.server, self.r)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as slow:
            slow.sendall(b":SING;*OPC?\n:WAV:FORM ASC\n")
            # About 10 kB an answer: far more than 16 MiB asked for, none read.
            for _ in range(40):
                slow.sendall(b":WAV:DATA?\n" * 100)
            self.server.wait_for(re.escape("%s:%d" % slow.getsockname()[:2]) + " stopped reading its answers")
            socket_gone(self.server, slow)
        self.r = resource(self.server.port)
        self.assertEqual(self.r.query(":SING;*OPC?"), "1")

    def test_a_client_gone_mid_transfer_or_mid_wait_leaves_the_server_ready(self):
        close(self.server, self.r)
        for message, answered in ((b":WAV:FORM ASC;:SING;*OPC?;:WAV:DATA?\n" * 20, True), (b":SING;*OPC?\n", False)):
            with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as gone:
                gone.sendall(message)
                if answered:
                    gone.recv(10)  # part of the first answer
                name = "%s:%d" % gone.getsockname()[:2]
            self.server.wait_for(re.escape(name) + " disconnected")
        self.r = resource(self.server.port)
        self.assertTrue(self.r.query("*IDN?").startswith("Tavilon,"))
        self.assertEqual(self.r.query(":SING;*OPC?"), "1")

    def test_lxi_tools_as_a_second_client_program(self):
        lxi = shutil.which("lxi")
        if not lxi:
            self.skipTest("lxi-tools is not installed")
        close(self.server, self.r)
        out = subprocess.run([lxi, "scpi", "--address", "127.0.0.1", "--port", str(self.server.port), "--raw",
                              "*IDN?"], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Tavilon,Tavilon II,", out.stdout)
        self.server.wait_for(r"127\.0\.0\.1:\d+ disconnected")
        self.r = resource(self.server.port)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["cli", "window"], required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--window", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
