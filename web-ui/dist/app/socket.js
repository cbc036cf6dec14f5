// The tab's WebSocket, which carries its progress messages. When it drops,
// the page says so and connects again after growing waits.

// Seconds before each new try. The first is short: a server without tabs
// ends itself after a second.
const WAITS = [0.25, 1, 2, 4, 8, 15, 30];

export class TabSocket {
  // onState({connected, retryIn}), onMessage(parsed JSON)
  constructor(address, onState, onMessage) {
    this.address = address;
    this.onState = onState;
    this.onMessage = onMessage;
    this.failures = 0;
    this.timer = null;
    this.closed = false;
    this.open();
  }

  open() {
    const socket = new WebSocket(this.address);
    this.socket = socket;
    socket.onopen = () => {
      this.failures = 0;
      this.onState({ connected: true, retryIn: 0 });
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      this.onMessage(message);
    };
    socket.onclose = () => {
      if (this.closed) return;
      const wait = WAITS[Math.min(this.failures, WAITS.length - 1)];
      this.failures += 1;
      this.onState({ connected: false, retryIn: wait });
      this.timer = setTimeout(() => this.open(), wait * 1000);
    };
  }

  close() {
    this.closed = true;
    clearTimeout(this.timer);
    this.socket.close();
  }
}
