package flash.display {

public interface IDrawCommand {
}
}
