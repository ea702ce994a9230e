package flash.utils {

public interface IDataInput {
}

}
