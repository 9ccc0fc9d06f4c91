"""Prints a port free for both UDP and TCP on 127.0.0.1."""
import socket

while True:
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    port = udp.getsockname()[1]
    tcp = socket.socket()
    try:
        tcp.bind(("127.0.0.1", port))
        print(port)
        break
    except OSError:
        pass
