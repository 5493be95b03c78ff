StartFrame() CollectProfile()
Animate(0.25) Animate(0) Keypress(q) Mousepress(3,4)
renderframe() RENDERFRAME(x.bmp)
Animate(-1) Animate(nan) Animate(3601) Render() Animate 0.5 (0.5) Animate)0.5(
Quit()
