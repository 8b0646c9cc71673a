"""A real forward proxy for the end-to-end cases: Debian's tinyproxy, started in the foreground on a
free 127.0.0.1 port with a configuration of its own, and stopped by its process id. It adds a
`Via: 1.1 quillet-proxy (tinyproxy/...)` header to what it forwards and logs each request line,
`CONNECT host:port` for tunnels among them."""
import pathlib
import socket
import subprocess
import time

from loopback import HOST, free_port

VIA_NAME = "quillet-proxy"


class ForwardProxy:
    def __init__(self, folder, credentials=None):
        """credentials: (user, password) that the proxy demands (407 without them), or None."""
        folder = pathlib.Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.log = folder / "tinyproxy.log"
        self.port = free_port()
        lines = [f"Port {self.port}", f"Listen {HOST}", "Timeout 20", f'LogFile "{self.log}"', "LogLevel Connect",
                 "MaxClients 50", f"Allow {HOST}", f'ViaProxyName "{VIA_NAME}"']
        if credentials:
            lines.append(f"BasicAuth {credentials[0]} {credentials[1]}")
        conf = folder / "tinyproxy.conf"
        conf.write_text("\n".join(lines) + "\n")
        self._proc = subprocess.Popen(["tinyproxy", "-d", "-c", str(conf)], start_new_session=True,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.address = f"{HOST}:{self.port}"
        self._wait_listening()

    def _wait_listening(self):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                raise RuntimeError(f"tinyproxy exited {self._proc.returncode}; see {self.log}")
            try:
                with socket.create_connection((HOST, self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("tinyproxy did not listen within 15 s")

    def requests(self):
        """The request lines tinyproxy logged, in order ("GET http://...", "CONNECT localhost:N")."""
        if not self.log.exists():
            return []
        out = []
        for line in self.log.read_text(errors="replace").splitlines():
            mark = line.find("): ")
            if " Request (file descriptor " in line and mark >= 0:
                out.append(line[mark + 3:].rsplit(" HTTP/", 1)[0])
        return out

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
