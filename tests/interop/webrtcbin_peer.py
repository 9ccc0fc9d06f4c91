#!/usr/bin/python3
"""A GStreamer webrtcbin peer for the interop tests.

usage: webrtcbin_peer.py PORT FREQUENCY WAV

Connects to the test on 127.0.0.1:PORT and speaks one JSON object a line:
  in:  {"offer": SDP}                      answered with {"answer": SDP}
       {"candidate": TEXT, "mline": N}     a remote ICE candidate
       {"stop": true}                      ends the call: {"stopped": true}
  out: {"candidate": TEXT, "mline": N}     each local ICE candidate
It sends a sine of FREQUENCY Hz in Opus over ICE and DTLS-SRTP and writes
what it receives, decoded, into WAV (48 kHz mono)."""
import json
import socket
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC, Nice  # noqa: E402

PORT, FREQUENCY, WAV = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]

Gst.init(None)
loop = GLib.MainLoop()
connection = socket.create_connection(("127.0.0.1", PORT), timeout=10)
received = b""

pipeline = Gst.parse_launch(
    "webrtcbin name=webrtc bundle-policy=max-bundle "
    f"audiotestsrc is-live=true wave=sine freq={FREQUENCY} volume=0.25 ! audioconvert ! "
    "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 ! "
    "rtpopuspay pt=111 ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
    "clock-rate=48000 ! webrtc.")
webrtc = pipeline.get_by_name("webrtc")

# Media stays on loopback: ICE gathers on 127.0.0.1 only, over UDP.
ice = webrtc.get_property("ice-agent")
ice.set_property("ice-tcp", False)
loopback = Nice.Address.new()
loopback.set_from_string("127.0.0.1")
ice.get_property("agent").add_local_address(loopback)


def send(message):
    connection.sendall((json.dumps(message) + "\n").encode())


def on_candidate(_, mline, candidate):
    send({"candidate": candidate, "mline": mline})


def on_pad_added(_, pad):
    if pad.direction != Gst.PadDirection.SRC:
        return
    sink = Gst.parse_bin_from_description(
        "rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
        f"audio/x-raw,format=S16LE,rate=48000,channels=1 ! wavenc ! filesink location={WAV}",
        True)
    pipeline.add(sink)
    sink.sync_state_with_parent()
    pad.link(sink.get_static_pad("sink"))


def on_answer_created(promise, _):
    reply = promise.get_reply()
    answer = reply.get_value("answer") if reply else None
    if answer is None:
        send({"error": "no answer: " + (reply.to_string() if reply else "no reply")})
        return
    webrtc.emit("set-local-description", answer, Gst.Promise.new())
    send({"answer": answer.sdp.as_text()})


def on_offer_set(promise, _):
    promise.wait()
    webrtc.emit("create-answer", None, Gst.Promise.new_with_change_func(on_answer_created, None))


def take(message):
    if "offer" in message:
        _, sdp = GstSdp.SDPMessage.new_from_text(message["offer"])
        offer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.OFFER, sdp)
        webrtc.emit("set-remote-description", offer,
                    Gst.Promise.new_with_change_func(on_offer_set, None))
    elif "candidate" in message:
        webrtc.emit("add-ice-candidate", message["mline"], message["candidate"])
    elif "stop" in message:
        # Stopping closes the WAV file; its header keeps the sizes of a
        # stream, as the remote stream never ends by itself.
        pipeline.set_state(Gst.State.NULL)
        send({"stopped": True})
        loop.quit()


def on_input(_, condition):
    global received
    data = connection.recv(65536)
    if not data:
        loop.quit()
        return False
    received += data
    while b"\n" in received:
        line, received = received.split(b"\n", 1)
        try:
            take(json.loads(line))
        except Exception as error:  # reported to the test, which fails on it
            send({"error": repr(error)})
    return True


def on_bus(_, message):
    if message.type == Gst.MessageType.ERROR:
        error, debug = message.parse_error()
        send({"error": f"{error.message} {debug}"})
        loop.quit()


webrtc.connect("on-ice-candidate", on_candidate)
webrtc.connect("pad-added", on_pad_added)
bus = pipeline.get_bus()
bus.add_signal_watch()
bus.connect("message", on_bus)
GLib.io_add_watch(connection.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
pipeline.set_state(Gst.State.PLAYING)
GLib.timeout_add_seconds(30, loop.quit)  # bounded, whatever the test does
loop.run()
pipeline.set_state(Gst.State.NULL)
