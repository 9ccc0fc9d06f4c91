"""The signalling half of the GStreamer webrtcbin peers of the interop tests
(webrtcbin_peer.py, webrtcbin_video_peer.py): the line channel to the test,
ICE kept on loopback, the answer to each offer and the trickled candidates.

A peer connects to the test on 127.0.0.1:PORT and speaks one JSON object a
line:
  in:  {"offer": SDP}                      answered with {"answer": SDP}
       {"candidate": TEXT, "mline": N}     a remote ICE candidate
       {"report": true}                    answered with the peer's report
       {"stop": true}                      ends the call: {"stopped": true}
  out: {"candidate": TEXT, "mline": N}     each local ICE candidate
       {"error": TEXT}                     an offer it refused, a pipeline error
The peer's own script builds the media around webrtcbin."""
import json
import socket

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC, Nice  # noqa: E402

Gst.init(None)


class Session:
    """Runs webrtcbin in pipeline for the test on 127.0.0.1:port.
    before_offer(sdp_text) is called with each offer before webrtcbin takes
    it; report() gives the answer to {"report": true}."""

    def __init__(self, port, pipeline, webrtc, before_offer=None, report=None):
        self.pipeline, self.webrtc = pipeline, webrtc
        self.before_offer, self.report = before_offer, report
        self.loop = GLib.MainLoop()
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.received = b""
        # Media stays on loopback: ICE gathers on 127.0.0.1 only, over UDP.
        # The agent is kept: the binding's reference to it must outlive the
        # call, or webrtcbin is left with a freed one.
        self.ice = webrtc.get_property("ice-agent")
        self.ice.set_property("ice-tcp", False)
        loopback = Nice.Address.new()
        loopback.set_from_string("127.0.0.1")
        self.ice.get_property("agent").add_local_address(loopback)
        webrtc.connect("on-ice-candidate", lambda _, mline, candidate: self.send(
            {"candidate": candidate, "mline": mline}))

    def send(self, message):
        self.connection.sendall((json.dumps(message) + "\n").encode())

    def run(self):
        """Plays until the test stops it or hangs up, 30 s at most."""
        bus = self.pipeline.get_bus()
        bus.add_signal_watch()
        bus.connect("message", self._on_bus)
        GLib.io_add_watch(self.connection.fileno(), GLib.IO_IN | GLib.IO_HUP, self._on_input)
        self.pipeline.set_state(Gst.State.PLAYING)
        GLib.timeout_add_seconds(30, self.loop.quit)  # bounded, whatever the test does
        self.loop.run()
        self.pipeline.set_state(Gst.State.NULL)

    def _on_answer_created(self, promise, _):
        reply = promise.get_reply()
        answer = reply.get_value("answer") if reply else None
        if answer is None:
            self.send({"error": "no answer: " + (reply.to_string() if reply else "no reply")})
            return
        self.webrtc.emit("set-local-description", answer, Gst.Promise.new())
        self.send({"answer": answer.sdp.as_text()})

    def _on_offer_set(self, promise, _):
        promise.wait()
        reply = promise.get_reply()
        if reply is not None and reply.has_field("error"):
            self.send({"error": "offer refused: " + reply.to_string()})
            return
        self.webrtc.emit("create-answer", None,
                         Gst.Promise.new_with_change_func(self._on_answer_created, None))

    def _take(self, message):
        if "offer" in message:
            if self.before_offer is not None:
                self.before_offer(message["offer"])
            _, sdp = GstSdp.SDPMessage.new_from_text(message["offer"])
            offer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.OFFER, sdp)
            self.webrtc.emit("set-remote-description", offer,
                             Gst.Promise.new_with_change_func(self._on_offer_set, None))
        elif "candidate" in message:
            self.webrtc.emit("add-ice-candidate", message["mline"], message["candidate"])
        elif "report" in message and self.report is not None:
            self.send(self.report())
        elif "stop" in message:
            # Stopping closes what the peer records; a WAV header keeps the
            # sizes of a stream, as the remote stream never ends by itself.
            self.pipeline.set_state(Gst.State.NULL)
            self.send({"stopped": True})
            self.loop.quit()

    def _on_input(self, _, condition):
        data = self.connection.recv(65536)
        if not data:
            self.loop.quit()
            return False
        self.received += data
        while b"\n" in self.received:
            line, self.received = self.received.split(b"\n", 1)
            try:
                self._take(json.loads(line))
            except Exception as error:  # reported to the test, which fails on it
                self.send({"error": repr(error)})
        return True

    def _on_bus(self, _, message):
        if message.type == Gst.MessageType.ERROR:
            error, debug = message.parse_error()
            self.send({"error": f"{error.message} {debug}"})
            self.loop.quit()
