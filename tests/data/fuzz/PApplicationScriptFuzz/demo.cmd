Animate(0.5)
RenderFrame(demo.bmp)
Quit()
